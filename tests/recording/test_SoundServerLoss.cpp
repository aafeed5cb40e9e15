// The sound server goes away in the middle of a recording with sound. This
// program starts a PulseAudio daemon of its own, before GStreamer connects to
// any, so the tests running beside it keep the shared one; then it kills it.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A PulseAudio daemon with a null sink, reachable only by this process.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        if (!dir_.isValid()) {
            error_ = "no temporary folder";
            return;
        }
        const QString runtime = dir_.filePath("pulse");
        const QString xdg = dir_.filePath("xdg");
        QDir().mkpath(runtime);
        QDir().mkpath(xdg);
        QFile::setPermissions(xdg, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        socket_ = runtime + "/native";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_RUNTIME_PATH", runtime);
        env.insert("XDG_RUNTIME_DIR", xdg);
        env.remove("PULSE_SERVER");
        // Off the session bus, where the shared daemon holds PulseAudio's name.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n",
                                     "--load=module-native-protocol-unix socket=" + socket_,
                                     "--load=module-null-sink sink_name=private_null",
                                     "--load=module-always-sink"});
        if (!daemon_.waitForStarted(5000)) {
            error_ = "pulseaudio could not be started: " + daemon_.errorString();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(socket_) && daemon_.state() == QProcess::Running &&
               clock.elapsed() < 10000)
            daemon_.waitForFinished(20);
        if (!QFileInfo::exists(socket_)) {
            error_ = "pulseaudio did not open its socket: " +
                     QString::fromLocal8Bit(daemon_.readAll()).trimmed();
            return;
        }
        // GStreamer and the PulseAudio client library read these when they
        // first connect, which is after this.
        qputenv("PULSE_SERVER", ("unix:" + socket_).toLocal8Bit());
        qputenv("PULSE_RUNTIME_PATH", runtime.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", xdg.toLocal8Bit());
    }
    ~PrivateSoundServer() { Kill(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    const QString& Error() const { return error_; }
    // As a crash does: no goodbye to the clients.
    void Kill() {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString socket_;
    QString error_;
};

TEST(SoundServerLoss, RecordingStopsWithAnErrorAndKeepsAFinishedVideo) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.Error().isEmpty()) << server.Error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("lost-sound.avi");

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = Format_AVI;
    c.OutputFilename = file;
    c.Video_CaptureDevice = QStringLiteral("Tandrel Test Webcam");
    c.Video_CaptureFormat_UseBest = true;
    c.Video_FrameRate = 30;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Audio_RecordAudio = true;
    c.Audio_CaptureDevice = s.AudioDevice(QStringLiteral("Monitor of"));
    ASSERT_FALSE(c.Audio_CaptureDevice.isEmpty())
        << "the private sound server's null sink is not listed: "
        << c.Lists().AudioCaptureDevices.join(", ").toStdString();
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_Codec = QStringLiteral("PCM");

    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.RecordUntil(1.5));
    const qint64 killed = s.Now();
    server.Kill();
    ASSERT_TRUE(s.WaitForStop(15000));

    ASSERT_GE(s.events.size(), 3u) << s.Story();
    EXPECT_EQ(s.Names().first(), "start");
    EXPECT_EQ(s.Names().last(), "stop");
    const EngineSession::Event* error = s.First("error");
    ASSERT_TRUE(error) << "no OnError when the sound server went\n" << s.Story();
    EXPECT_EQ(s.Names(), QStringList({"start", "error 97", "stop"})) << s.Story();
    EXPECT_LT(error->ms - killed, 2000) << s.Story();
    EXPECT_EQ(c.LastStopResult(), Stop_Finished) << "the video was not finished";

    // A finished AVI carries its index.
    EXPECT_TRUE(readBytes(file).contains("idx1"));
    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    const StreamFacts* video = facts.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    QString why;
    EXPECT_GE(CountVideoFrames(file, &why), 30) << why.toStdString();
}

} // namespace
