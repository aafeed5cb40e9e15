/*
 * Worker that runs the converter on one media file to produce a JPEG thumbnail, then reads the
 * converter's text output for duration and stream descriptions. The caller sets FileName,
 * ThumbSize and OnDone before starting the thread; Execute fills Info and passes it to OnDone on
 * the worker thread. The thumbnail's name is the MD5 of the file path inside the thumbnail folder.
 */
#include "ThreadGetMediaInfo.h"

#include "GFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

// The text after `marker` up to the end of its line; nothing when the marker
// is missing or its line never ends (output cut short).
std::optional<QString> restOfLine(const QString& text, QLatin1String marker) {
    // Only the first occurrence counts, so with several streams the first video and first audio
    // lines are the ones used.
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size();
    // Either CR or LF ends the line, so the output can use any line-ending convention.
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            return text.mid(from, i - from);
    return std::nullopt;
}

} // namespace

TThreadGetMediaInfo::TThreadGetMediaInfo(QObject* parent)
    : QThread(parent), m_converter(ConverterProgram()), m_thumbnailFolder(GetThumbnailFolder()) {}

TThreadGetMediaInfo::~TThreadGetMediaInfo() {
    wait();
}

QString TThreadGetMediaInfo::ConverterProgram() {
    const QString folder = GetProgramFolder();
    if (!folder.isEmpty()) {
        // A converter in the program folder takes precedence over one on the PATH.
        const QFileInfo own(folder + QStringLiteral("/ffmpeg"));
        if (own.isFile() && own.isExecutable())
            return own.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QStringList TThreadGetMediaInfo::ConverterArguments(const QString& file, const QString& size,
                                                    const QString& thumbnail, int seekSeconds) {
    // -ss placed after -i seeks in the decoded output, -t 0.001 keeps a single frame, and -y
    // overwrites the target.
    return {QStringLiteral("-i"),
            file,
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("image2"),
            QStringLiteral("-ss"),
            QString::number(seekSeconds),
            QStringLiteral("-t"),
            QStringLiteral("0.001"),
            QStringLiteral("-s"),
            size,
            thumbnail};
}

void TThreadGetMediaInfo::ParseOutput(TMediaInfo& info, const QString& text) {
    if (const auto line = restOfLine(text, QLatin1String("Duration: "))) {
        // "00:01:23.45, start: 0.000000, bitrate: ..." leaves "00:01:23.45"; a line without ",
        // start:" leaves Duration unchanged.
        const qsizetype end = line->indexOf(QLatin1String(", start:"));
        if (end >= 0)
            info.Duration = line->left(end);
    }
    if (const auto video = restOfLine(text, QLatin1String("Video: ")))
        info.VideoInfo = *video;
    if (const auto audio = restOfLine(text, QLatin1String("Audio: ")))
        info.AudioInfo = *audio;
}

void TThreadGetMediaInfo::Execute() {
    // For a missing file, OnDone is not called at all.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return;
    // The same path always maps to the same thumbnail name, so the name can be recomputed from the
    // path.
    const QString thumbnail = m_thumbnailFolder.isEmpty()
                                  ? QString()
                                  : m_thumbnailFolder + MD5Hex(FileName) + QStringLiteral(".jpg");
    // A picture left from an earlier file of this name must not pass for
    // this one's.
    if (!thumbnail.isEmpty())
        QFile::remove(thumbnail);

    QString output;
    // Without a converter or a thumbnail folder there is no output, and Info gets only the file
    // facts.
    if (!m_converter.isEmpty() && !thumbnail.isEmpty())
        output = RunAndCapture(m_converter, ConverterArguments(FileName, ThumbSize, thumbnail));

    Info.Size = GetFileSize(FileName);
    Info.MediaFileName = FileName;
    Info.ThumbnailFileName = thumbnail;
    Info.CreateDateTime = GetFileDateTime(FileName);
    if (!output.isEmpty())
        ParseOutput(Info, output);

    // A recording shorter than the seek has no picture there: take its first.
    if (!output.isEmpty() && Info.VideoInfo != QLatin1String("N/A") && !QFile::exists(thumbnail))
        RunAndCapture(m_converter, ConverterArguments(FileName, ThumbSize, thumbnail, 0));

    // Called on the worker thread, not the thread that started it.
    if (OnDone)
        OnDone(Info);
}
