// tandrel-record run as a user runs it: its lists, its refusals, recordings
// of a screen rectangle that stop after a time or on Ctrl+C and SIGTERM, and
// a camera that is not there. Each run gets a program folder of its own, so
// Options.ini starts from the defaults.
#include "GFunctions.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

QString Program() {
    return qEnvironmentVariable("TANDREL_BIN_DIR") + "/tandrel-record";
}

class TandrelRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QFileInfo(Program()).isExecutable())
            << Program().toStdString() << " is missing; TANDREL_BIN_DIR says where it is";
    }

    // Starts the program; the caller waits.
    void Launch(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TANDREL_HOME", home_.path());
        p.setProcessEnvironment(env);
        p.start(Program(), args);
        ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    }

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs the program to its end; a bound against a hang, not a speed.
    Result Run(const QStringList& args, int timeoutMs = 30000) {
        QProcess p;
        Launch(p, args);
        Result r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "tandrel-record " << args.join(' ').toStdString()
                          << " did not end within " << timeoutMs << " ms";
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString Path(const QString& name) const { return out_.filePath(name); }

private:
    QTemporaryDir home_;
    QTemporaryDir out_;
};

// "00:00:01.2  frames 36  size 190KB  dropped 0", one a line when stderr is
// no terminal.
const QRegularExpression
    kProgress(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d  frames (\d+)  size \S+  dropped \d+$)"),
              QRegularExpression::MultilineOption);

TEST_F(TandrelRecord, HelpAndListsGoToStandardOutput) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: tandrel-record")) << help.out.toStdString();

    const Result devices = Run({"--list-devices"});
    EXPECT_EQ(devices.exitCode, 0) << devices.err.toStdString();
    const QStringList deviceLines = devices.out.split('\n');
    for (const char* line : {"video\tTandrel Test Webcam", "audio\tTandrel Test Microphone"})
        EXPECT_TRUE(deviceLines.contains(line)) << line << " not in\n" << devices.out.toStdString();

    const Result codecs = Run({"--list-codecs"});
    EXPECT_EQ(codecs.exitCode, 0) << codecs.err.toStdString();
    const QStringList codecLines = codecs.out.split('\n');
    for (const char* line : {"video\tH.264 Video", "audio\tPCM"})
        EXPECT_TRUE(codecLines.contains(line)) << line << " not in\n" << codecs.out.toStdString();
}

TEST_F(TandrelRecord, BadArgumentsExitWithTwoAndSayWhy) {
    const struct {
        QStringList args;
        const char* says;
        bool usage = true;
    } cases[] = {
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"-o", Path("x.avi"), "--fps", "0"}, "--fps needs a number above 0"},
        {{"-o", Path("x.avi"), "--rect", "10,10,5,5"}, "--rect needs"},
        // The format comes from the extension, or from --format.
        {{"-o", Path("x.mp4"), "--seconds", "1"}, "cannot tell the format"},
        {{"-o", Path("x.wmv"), "--profile", "None.prx"}, "no profile 'None.prx'", false},
        // A name with a path is a file, never a way out of the profiles folder.
        {{"-o", Path("x.wmv"), "--profile", "../Options.ini"},
         "no profile '../Options.ini'",
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        const Result r = Run(k.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString("tandrel-record: ") + k.says)) << r.err.toStdString();
        EXPECT_EQ(r.err.contains("Usage: tandrel-record"), k.usage);
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(Path("x.avi")));
    EXPECT_FALSE(QFileInfo::exists(Path("x.mp4")));
    EXPECT_FALSE(QFileInfo::exists(Path("x.wmv")));
}

TEST_F(TandrelRecord, TimedRecordingsOfARectangle) {
    // A profile of its own size and rate, picture only.
    const QString small = Path("Small.prx");
    ASSERT_TRUE(SaveUnicodeText(
        small,
        "<profile name=\"Small\"><streamconfig "
        "majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" bitrate=\"300000\" "
        "bufferwindow=\"3000\"><wmmediatype><videoinfoheader avgtimeperframe=\"666667\">"
        "<bitmapinfoheader biwidth=\"160\" biheight=\"120\"/></videoinfoheader>"
        "</wmmediatype></streamconfig></profile>",
        true));
    const QSize rect(324, 244);
    const struct {
        const char* file;
        QStringList extra;
        const char* formatName;
        bool sound;
        QSize size;
        const char* rate;
        bool rateStored = true;
    } cases[] = {
        {"rect.avi", {"--no-audio"}, "avi", false, rect, "30/1"},
        {"rect.mkv", {"--audio", "Tandrel Test Microphone"}, "matroska,webm", true, rect, "30/1"},
        {"override.avi", {"--format", "mkv", "--no-audio"}, "matroska,webm", false, rect, "30/1"},
        {"no-extension.rec", {"--format", "avi", "--no-audio"}, "avi", false, rect, "30/1"},
        // The shipped profile takes the rectangle's size.
        {"rect.wmv", {"--audio", "Tandrel Test Microphone"}, "asf", true, rect, "30/1"},
        {"small.wmv", {"--profile", small, "--no-audio"}, "asf", false, {160, 120}, "15/1"},
        // FLV keeps no frame rate, only millisecond times that ffprobe may read as 60/1 in
        // a short file: the frame count below says the rate.
        {"rect.flv", {"--audio", "Tandrel Test Microphone"}, "flv", true, rect, "30/1", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const QString file = Path(k.file);
        // 321 x 241, as a rectangle drawn by hand may be.
        const Result r = Run(
            QStringList{"-o", file, "--rect", "10,20,331,261", "--seconds", "1", "--fps", "30"} +
            k.extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QRegularExpressionMatch progress = kProgress.match(r.err);
        EXPECT_TRUE(progress.hasMatch()) << "no progress line in\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("wrote " + file)) << r.err.toStdString();

        const MediaFacts facts = ProbeMedia(file);
        ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
        EXPECT_EQ(facts.formatName, k.formatName);
        QStringList types = facts.Types();
        types.sort();
        EXPECT_EQ(types, k.sound ? QStringList({"audio", "video"}) : QStringList("video"));
        const StreamFacts* video = facts.First("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(QSize(video->width, video->height), k.size);
        if (k.rateStored) {
            EXPECT_EQ(video->frameRate, k.rate);
        }
        EXPECT_NEAR(facts.duration, 1.0, 0.5);
        // Every frame of the recorded time is there, the last ones included.
        QString error;
        const qint64 frames = CountVideoFrames(file, &error);
        ASSERT_GE(frames, 0) << error.toStdString();
        const QStringList rate = QString(k.rate).split('/');
        EXPECT_NEAR(double(frames), rate[0].toDouble() / rate[1].toDouble() * facts.duration, 2.0);
    }
}

TEST_F(TandrelRecord, SignalsFinishTheFile) {
    const struct {
        int signal;
        const char* file;
    } cases[] = {{SIGINT, "interrupted.avi"}, {SIGTERM, "terminated.mkv"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const QString file = Path(k.file);
        QProcess p;
        Launch(p, {"-o", file, "--rect", "0,0,320,240", "--fps", "30", "--no-audio"});
        // Recording until told otherwise: wait for a second of frames.
        QString err;
        int frames = 0;
        while (frames < 30 && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            err += QString::fromUtf8(p.readAllStandardError());
            for (const QRegularExpressionMatch& m : kProgress.globalMatch(err))
                frames = std::max(frames, m.captured(1).toInt());
        }
        ASSERT_GE(frames, 30) << "no progress:\n" << err.toStdString();
        ::kill(pid_t(p.processId()), k.signal);
        ASSERT_TRUE(p.waitForFinished(20000));
        err += QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();

        const MediaFacts facts = ProbeMedia(file);
        ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
        EXPECT_GE(facts.duration, 0.9);
        if (facts.formatName == "avi") {
            EXPECT_TRUE(readBytes(file).contains("idx1")) << "no index: the file was not finished";
        }
    }
}

TEST_F(TandrelRecord, AMissingWebcamFails) {
    const Result r = Run({"-o", Path("camera.avi"), "--webcam", "Tandrel Test Camera That Left",
                          "--seconds", "1", "--no-audio"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("error 97")) << r.err.toStdString();
}

TEST_F(TandrelRecord, FurtherFormats) {
    const struct {
        const char* file;
        QStringList args;
        const char* container;
        const char* codec;
        QStringList types;
        const char* aviStream = nullptr; // the AVI header's first stream type and handler
    } cases[] = {
        {"sound.wav", {"--audio", "Tandrel Test Microphone"}, "wav", "pcm_s16le", {"audio"}},
        {"sound.mp3", {"--audio", "Tandrel Test Microphone"}, "mp3", "mp3", {"audio"}},
        // The shipped profile's sound stream; its pictures are not recorded.
        {"sound.wma", {"--audio", "Tandrel Test Microphone"}, "asf", "wmav2", {"audio"}},
        {"dv.avi",
         {"--format", "dv", "--dv-type", "2", "--rect", "0,0,320,240", "--no-audio"},
         "avi",
         "dvvideo",
         {"video"},
         "vidsDVSD"},
        // Type 1 by default: the sound comes out of the DV frames.
        {"dv1.avi",
         {"--format", "dv", "--rect", "0,0,320,240", "--audio", "Tandrel Test Microphone"},
         "avi",
         "dvvideo",
         {"video", "audio"},
         "iavsdvsd"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        const QString file = Path(k.file);
        const Result r = Run(QStringList{"-o", file, "--seconds", "2"} + k.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const MediaFacts facts = ProbeMedia(file);
        ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
        EXPECT_EQ(facts.formatName, k.container);
        EXPECT_EQ(facts.Types(), k.types);
        EXPECT_EQ(facts.streams[0].codec, k.codec);
        EXPECT_NEAR(facts.duration, 2.0, 0.5);
        if (k.aviStream) {
            const QByteArray data = readBytes(file);
            EXPECT_EQ(data.mid(data.indexOf("strh") + 8, 8), QByteArray(k.aviStream));
        }
    }
}

TEST_F(TandrelRecord, StreamsWhileItRecords) {
    QProcess p;
    const QString file = Path("streamed.mkv");
    Launch(p, {"-o", file, "--rect", "0,0,320,240", "--no-audio", "--seconds", "5", "--stream", "0",
               "--max-clients", "2"});
    QString url;
    QElapsedTimer t;
    t.start();
    while (url.isEmpty() && t.elapsed() < 20000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        if (line.startsWith("streaming at "))
            url = line.mid(13);
    }
    ASSERT_TRUE(url.startsWith("http://"))
        << QString::fromUtf8(p.readAllStandardError()).toStdString();
    const MediaFacts live = ProbeMedia(url);
    EXPECT_EQ(live.formatName, "asf") << live.error.toStdString();
    EXPECT_EQ(live.Types(), QStringList("video"));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    EXPECT_EQ(ProbeMedia(file).Types(), QStringList("video"));
}

// Nowhere to put the network writer's file: the recording does not start.
// /tmp is made read-only for the program alone, in a mount namespace of its
// own.
TEST_F(TandrelRecord, StreamingWithoutATemporaryFolderStops) {
    QTemporaryDir place(qEnvironmentVariable("TANDREL_BIN_DIR") + "/no-temp-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString file = place.filePath("never.mkv");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TANDREL_HOME", place.path());
    env.remove("TEMP");
    env.remove("TMPDIR");
    p.setProcessEnvironment(env);
    // /tmp itself read-only, while the program and its folder (which may lie
    // under /tmp) stay as they are.
    p.start("unshare", {"-m", "sh", "-c",
                        "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
                        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,rw \"$1\" && "
                        "shift && exec \"$0\" \"$@\"",
                        Program(), place.path(), "-o", file, "--webcam", "Tandrel Test Webcam",
                        "--no-audio", "--seconds", "2", "--stream", "0"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(
        err.contains("error 56: Unable to create temp WMV file for WMV network translation (NS)"))
        << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

} // namespace
