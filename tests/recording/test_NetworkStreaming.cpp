// Network streaming beside a recording: clients joining while the screen is
// recorded, one that never reads, one too many, Stop ending them all, a port
// that cannot be opened, and the Windows Media file the network writer
// writes itself.
#include "../streaming/StreamClient.h"
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QMNetworkStreaming.h"
#include "TestFiles.h"
#include "TmpfsMount.h"
#include "streaming/HttpStreamServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Capture device name that ScreenWithSound selects for sound.
const QString kMicrophone = QStringLiteral("Tandrel Test Microphone");

// The stream's profile: pictures at 160 x 120, at most 15 a second, and
// sound at 22.05 kHz mono; none of it what the screen and microphone give.
const char kStreamProfile[] =
    "<profile version=\"589824\" name=\"Stream\">"
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
    "bitrate=\"300000\" bufferwindow=\"3000\">"
    "<videomediaprops maxkeyframespacing=\"10000000\"/><wmmediatype>"
    "<videoinfoheader dwbitrate=\"300000\" avgtimeperframe=\"666667\">"
    "<bitmapinfoheader biwidth=\"160\" biheight=\"120\"/></videoinfoheader></wmmediatype>"
    "</streamconfig>"
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\" "
    "bitrate=\"32000\" bufferwindow=\"3000\"><wmmediatype>"
    "<waveformatex nChannels=\"1\" nSamplesPerSec=\"22050\"/></wmmediatype></streamconfig>"
    "</profile>";

// A profile in its own encoding: UTF-16LE after a byte-order mark.
QString WriteProfile(const QTemporaryDir& dir, const char* text = kStreamProfile) {
    // Latin-1 text is widened to UTF-16 code units and written at two bytes each after the bytes
    // FF FE. The units are copied in host byte order, so the file is UTF-16LE on a little-endian
    // host. Each call rewrites stream.prx in dir.
    const QString content = QString::fromLatin1(text);
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char*>(content.utf16()), content.size() * 2);
    const QString path = dir.filePath(QStringLiteral("stream.prx"));
    writeBytes(path, bytes);
    return path;
}

// What a player or the file must show of the stream's profile.
void ExpectStreamProfile(const MediaFacts& facts) {
    // An ASSERT here returns only from this helper; the calling test carries on.
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.formatName, "asf");
    // Video must come first, then audio, at the profile's 160 x 120, 15/1 and 22050 Hz mono rather
    // than the capture's settings.
    ASSERT_EQ(facts.Types(), QStringList({"video", "audio"}));
    const StreamFacts* video = facts.First("video");
    EXPECT_EQ(video->codec, "wmv2");
    EXPECT_EQ(QSize(video->width, video->height), QSize(160, 120));
    EXPECT_EQ(video->frameRate, "15/1");
    const StreamFacts* audio = facts.First("audio");
    EXPECT_EQ(audio->codec, "wmav2");
    EXPECT_EQ(audio->sampleRate, 22050);
    EXPECT_EQ(audio->channels, 1);
}

// Captures 320 x 240 from the origin at 25 frames a second, with 44.1 kHz stereo 16-bit PCM and no
// renderer. These values differ from the stream profile, so a probe shows which settings the
// stream used.
void ScreenWithSound(TQMCaptureEngine& c, TQMOutputFormat format, const QString& file) {
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = format;
    c.OutputFilename = file;
    c.Screen_Capture_Left = 0;
    c.Screen_Capture_Top = 0;
    c.Screen_Capture_Right = 320;
    c.Screen_Capture_Bottom = 240;
    c.Screen_Capture_FrameRate = 25;
    c.Video_Renderer = VR_NONE;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Audio_Codec = QStringLiteral("PCM");
    c.Audio_RecordAudio = true;
    c.Audio_CaptureDevice = kMicrophone;
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_SampleRate = 44100;
    c.Audio_Channels = 2;
    c.Audio_BPS = 16;
}

// Tests pass port 0 and read the port actually used back from Network_Streaming_URL.
void Streaming(TQMCaptureEngine& c, const QString& profile, int port, int maxClients) {
    c.Network_Streaming_Enabled = true;
    c.Network_Streaming_WMV_Profile_FileName = profile;
    c.Network_Streaming_Network_Port = port;
    c.Network_Streaming_Maximum_Clients = maxClients;
}

int PortOf(const QString& url) {
    return url.section(QLatin1Char(':'), -1).section(QLatin1Char('/'), 0, 0).toInt();
}

// Runs the host's event loop until `condition` holds or 20 s pass.
template <class F> bool LoopUntil(F condition) {
    // Events are processed in slices of up to 20 ms so callbacks due on the host thread keep
    // running. The condition is checked once more at the end, so the result reflects the final
    // state.
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// A client that reads everything until the server closes, on a thread of
// its own.
struct Reader {
    // The request goes out on the constructing thread. The worker then reads the status line and
    // everything up to the close, and sets done.
    explicit Reader(int port) : client(port) {
        client.Send("GET / HTTP/1.0\r\n\r\n");
        thread = std::thread([this] {
            status = client.StatusLine();
            client.ReadToEnd();
            done = true;
        });
    }
    // If the server never closed, Shutdown unblocks the worker so join can return. The join runs
    // before any member is destroyed.
    ~Reader() {
        if (!done)
            client.Shutdown();
        if (thread.joinable())
            thread.join();
    }
    StreamClient client;
    std::string status;
    std::atomic<bool> done{false};
    std::thread thread;
};

TEST(NetworkStreaming, ClientsJoinWhileTheFileIsRecordedAndStopEndsThem) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.mkv"));
    EngineSession s;
    ScreenWithSound(s.engine, Format_MKV, file);
    // Port 0 with at most three clients.
    Streaming(s.engine, WriteProfile(dir), 0, 3);
    ASSERT_TRUE(s.Start()) << s.Story();
    const QString url = s.engine.Network_Streaming_URL;
    ASSERT_TRUE(url.startsWith(QStringLiteral("http://"))) << url.toStdString();
    const int port = PortOf(url);

    Reader reader(port);
    StreamClient stalled(port, 4096); // asks, then never reads
    stalled.Send("GET / HTTP/1.0\r\n\r\n");
    auto holder = std::make_unique<StreamClient>(port);
    holder->Send("GET / HTTP/1.0\r\n\r\n");
    // The reader, the stalled client and the holder fill all three places.
    ASSERT_TRUE(LoopUntil([&] { return s.engine.NetworkClientCount() == 3; })) << s.Story();
    // A fourth client gets 503 Service Unavailable.
    StreamClient refused(port);
    refused.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(refused.StatusLine(), "HTTP/1.0 503 Service Unavailable");
    // Dropping the holder frees a place while recording goes on.
    holder.reset();
    ASSERT_TRUE(s.RecordUntil(1.0)) << s.Story();

    // A player three seconds in.
    ASSERT_TRUE(s.RecordUntil(3.0)) << s.Story();
    // The probe runs on its own thread so LoopUntil can keep the host's event loop turning while
    // it waits.
    auto probe = std::async(std::launch::async, [&] { return ProbeMedia(url); });
    ASSERT_TRUE(LoopUntil(
        [&] { return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ExpectStreamProfile(probe.get());
    ASSERT_TRUE(s.RecordUntil(5.0)) << s.Story();

    // AtStop and StopCalledMs are set by hand because Stop is called directly here, so the state
    // between Stop returning and the stop event can be checked.
    s.AtStop = s.engine.Progress();
    s.StopCalledMs = s.Now();
    s.engine.Stop();
    // The clients go first, while the files are still being finished.
    EXPECT_TRUE(s.engine.Stopping());
    // Clients are already down to 0 while the engine still reports Stopping.
    EXPECT_EQ(s.engine.NetworkClientCount(), 0);
    ASSERT_TRUE(s.WaitForStop()) << s.Story();
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();
    EXPECT_EQ(s.engine.LastStopResult(), Stop_Finished);
    EXPECT_EQ(s.engine.Network_Streaming_URL, url) << "the last address stays";
    EXPECT_EQ(s.engine.NetworkClientCount(), 0);

    // Every client was let go.
    ASSERT_TRUE(LoopUntil([&] { return reader.done.load(); }));
    EXPECT_EQ(reader.status, "HTTP/1.0 200 OK");
    EXPECT_TRUE(reader.client.closed);
    // The stalled client never read; draining now must still end in a close.
    stalled.ReadToEnd();
    EXPECT_TRUE(stalled.closed);
    const QString received = dir.filePath(QStringLiteral("received.wmv"));
    // What the reader received is saved and probed as a file.
    writeBytes(received, QByteArray::fromStdString(reader.client.text));
    const MediaFacts got = ProbeMedia(received);
    EXPECT_EQ(got.Types(), QStringList({"video", "audio"})) << got.error.toStdString();

    // The file lost nothing to the clients: every frame of its span.
    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.Types(), QStringList({"video", "audio"}));
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
    QString error;
    const qint64 frames = CountVideoFrames(file, &error);
    const PacketSpan span = StreamPackets(file, "video", &error);
    ASSERT_GT(span.packets, 0) << error.toStdString();
    // Frame count must match 25 frames a second over the video packets' time span, within one
    // frame.
    EXPECT_NEAR(double(frames), 25.0 * (span.end - span.start), 1.0);
    EXPECT_FALSE(QFile::exists(QDir(QMNetworkTempFolder()).filePath("qm_tmp_wmv.wmv")))
        << "only the network sink receives the stream";
}

// holder takes a port first, and the engine is then asked for that same port.
TEST(NetworkStreaming, APortInUseIsReportedAndTheFileIsRecorded) {
    tandrel::streaming::HttpStreamServer holder;
    std::string why;
    ASSERT_TRUE(holder.Open({}, &why)) << why;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.mkv"));
    EngineSession s;
    ScreenWithSound(s.engine, Format_MKV, file);
    Streaming(s.engine, WriteProfile(dir), holder.Port(), 10);
    // Cleared so that only a URL the engine sets could fail the isEmpty check below.
    s.engine.Network_Streaming_URL.clear();
    ASSERT_TRUE(s.Record(2.0)) << s.Story();
    // The error comes between start and stop, and the MKV file is still finished with both
    // streams.
    EXPECT_EQ(s.Names(), QStringList({"start", "error 65", "stop"})) << s.Story();
    EXPECT_EQ(s.First("error")->text,
              QStringLiteral("Unable to get IWMAddressAccess interface (NS): port %1: Address "
                             "already in use")
                  .arg(holder.Port()));
    EXPECT_TRUE(s.engine.Network_Streaming_URL.isEmpty());
    EXPECT_EQ(s.engine.LastStopResult(), Stop_Finished);
    const MediaFacts facts = ProbeMedia(file);
    EXPECT_EQ(facts.Types(), QStringList({"video", "audio"})) << facts.error.toStdString();
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
}

// With WMV output, the file must carry the stream profile's settings, not the capture's.
TEST(NetworkStreaming, TheNetworkWriterWritesTheWindowsMediaFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.wmv"));
    EngineSession s;
    ScreenWithSound(s.engine, Format_WMV, file);
    Streaming(s.engine, WriteProfile(dir), 0, 2);
    ASSERT_TRUE(s.Start()) << s.Story();
    const QString url = s.engine.Network_Streaming_URL;
    ASSERT_TRUE(s.RecordUntil(1.5)) << s.Story();
    auto probe = std::async(std::launch::async, [&] { return ProbeMedia(url); });
    ASSERT_TRUE(LoopUntil(
        [&] { return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ExpectStreamProfile(probe.get());
    ASSERT_TRUE(s.RecordUntil(3.0)) << s.Story();
    ASSERT_TRUE(s.StopAndWait()) << s.Story();
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();
    EXPECT_EQ(s.engine.LastStopResult(), Stop_Finished);
    // The file as the stream: the profile's, with index and duration.
    const MediaFacts facts = ProbeMedia(file);
    ExpectStreamProfile(facts);
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
    // The raw file bytes must contain this byte sequence.
    EXPECT_TRUE(readBytes(file).contains(QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb")))
        << "no simple index";
    // The probe must report no errors for the file.
    EXPECT_EQ(MediaErrors(file).toStdString(), "");
}

// A profile the writer cannot use: reported with the reason, and the
// stream goes out at the writer's own settings (the pictures' own size).
TEST(NetworkStreaming, ABrokenStreamingProfileIsReportedAndTheStreamGoesOn) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.mkv"));
    EngineSession s;
    ScreenWithSound(s.engine, Format_MKV, file);
    const QString profile = WriteProfile(dir, "<profile><streamconfig/></profile>");
    Streaming(s.engine, profile, 0, 2);
    ASSERT_TRUE(s.Start()) << s.Story();
    const QString url = s.engine.Network_Streaming_URL;
    ASSERT_TRUE(s.RecordUntil(1.5)) << s.Story();
    auto probe = std::async(std::launch::async, [&] { return ProbeMedia(url); });
    ASSERT_TRUE(LoopUntil(
        [&] { return probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const MediaFacts live = probe.get();
    ASSERT_EQ(live.Types(), QStringList({"video", "audio"})) << live.error.toStdString();
    // The live stream falls back to the capture's 320 x 240 and 44100 Hz.
    EXPECT_EQ(QSize(live.First("video")->width, live.First("video")->height), QSize(320, 240));
    EXPECT_EQ(live.First("audio")->sampleRate, 44100);
    ASSERT_TRUE(s.StopAndWait()) << s.Story();
    // The profile error is reported once, and recording and streaming both carry on to a normal
    // stop.
    EXPECT_EQ(s.Names(), QStringList({"start", "error 61", "stop"})) << s.Story();
    EXPECT_EQ(s.First("error")->text,
              QStringLiteral("Windows Media Profile is invalid (NS) (%1: the profile has neither a "
                             "video nor an audio stream)")
                  .arg(profile));
    EXPECT_EQ(ProbeMedia(file).Types(), QStringList({"video", "audio"}));
}

TEST(NetworkStreaming, TemporaryFolderIsTheFirstOneAFileCanBeMadeIn) {
    QTemporaryDir dir;
    // A read-only tmpfs mount of size 1m.
    TmpfsMount readOnly(QStringLiteral("size=1m"), true);
    ASSERT_TRUE(readOnly.Error().isEmpty()) << readOnly.Error().toStdString();
    const QString plainFile = dir.filePath(QStringLiteral("file"));
    writeBytes(plainFile, "x");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const struct {
        const char* what;
        QStringList candidates;
        QString chosen;
    } cases[] = {
        {"first usable", {dir.path(), QStringLiteral("/tmp")}, dir.path()},
        {"empty skipped", {QString(), dir.path()}, dir.path()},
        {"missing skipped", {missing, dir.path()}, dir.path()},
        {"a file is no folder", {plainFile, dir.path()}, dir.path()},
        {"read-only skipped", {readOnly.Path(), dir.path()}, dir.path()},
        {"none usable", {QString(), missing, plainFile, readOnly.Path()}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QMChooseTempFolder(c.candidates), c.chosen) << c.what;
    // Checking the candidates must leave no files behind in dir: only the plain file made above
    // may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList("file")) << "probes removed";
}

} // namespace
