#pragma once
// Small recordings and pictures made on the spot for the file manager and
// media-facts tests: an AVI with sound (ffmpeg), a Matroska file without
// sound (gst-launch-1.0), a recording shorter than the three seconds the
// thumbnail is taken at, and a JPEG and a PNG.

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace fixtures {

// Empty when the program ran and succeeded; otherwise what went wrong.
inline QString run(const QString& program, const QStringList& arguments) {
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return program + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(found, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
    return QString();
}

// 160x120 test pictures at 10 frames per second, `seconds` long, MJPEG;
// with a 440 Hz tone as PCM when `sound`.
inline QString makeAvi(const QString& path, int seconds, bool sound) {
    QStringList args{QStringLiteral("-v"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=160x120:rate=10")};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=22050");
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v")
         << QStringLiteral("mjpeg");
    if (sound)
        args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
    args << path;
    return run(QStringLiteral("ffmpeg"), args);
}

// Four seconds of 160x120 H.264 in Matroska, no sound.
inline QString makeMkv(const QString& path) {
    return run(QStringLiteral("gst-launch-1.0"),
               {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
                QStringLiteral("num-buffers=40"), QStringLiteral("!"),
                QStringLiteral("video/x-raw,width=160,height=120,framerate=10/1,format=I420"),
                QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=1"),
                QStringLiteral("!"), QStringLiteral("matroskamux"), QStringLiteral("!"),
                QStringLiteral("filesink"), QStringLiteral("location=") + path});
}

inline QString makePicture(const QString& path, const char* format, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, format) ? QString() : QStringLiteral("cannot write ") + path;
}

inline bool setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace fixtures
