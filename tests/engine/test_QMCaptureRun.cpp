// The component's life with real graphs: what Start copies, what a Stop in
// the middle of a build does, starting over while recording, and finishing
// when the component goes away.
#include "EventLoop.h"
#include "QMCaptureEngine.h"
#include "QMCaptureRun.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "qm_enum_cap.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A small screen recording into an AVI file, no sound.
struct Session {
    // Each session records into its own temporary directory, which is removed together with the
    // session.
    QTemporaryDir dir;
    TQMCaptureEngine capture{std::make_unique<TQMDeviceEnumerator>()};
    // Event names and error codes in the order the callbacks fire; the tests compare this list
    // whole.
    QStringList events;

    // Captures a 64 by 48 area of the screen at 15 frames per second with the first listed video
    // codec. The audio codec is set even though no sound is recorded.
    Session() {
        TestApp();
        capture.Mode = Mode_Screen_Capture;
        capture.OutputFormat = Format_AVI;
        capture.Screen_Capture_Left = 0;
        capture.Screen_Capture_Top = 0;
        capture.Screen_Capture_Right = 64;
        capture.Screen_Capture_Bottom = 48;
        capture.Screen_Capture_FrameRate = 15;
        capture.Video_Codec = capture.Video_Codecs(0);
        capture.Audio_RecordAudio = false;
        capture.Audio_Codec = capture.Audio_Codecs(0);
        capture.OutputFilename = File("a.avi");
        capture.OnStart = [this] { events << "start"; };
        capture.OnStop = [this] { events << "stop"; };
        // Every reported code is recorded, including 0, so any unexpected error shows up as an
        // extra entry in the event list.
        capture.OnError = [this](int code, const QString&) { events << QString::number(code); };
    }
    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Spins the event loop until the frame counter reaches n or 5 seconds pass; false means the
    // time ran out.
    bool WaitFrames(std::uint64_t n) {
        return SpinUntil([&] { return capture.Progress().Frames >= n; }, 5000);
    }
    // Waits until the status is free and no stop is still finishing the file. Checking only the
    // status could return while the file is still being closed.
    bool WaitStopped() {
        return SpinUntil([&] { return capture.Status() == Status_FREE && !capture.Stopping(); },
                         15000);
    }
};

bool Finished(const QString& aviFile) {
    // A finished AVI carries its index.
    return readBytes(aviFile).contains("idx1");
}

} // namespace

TEST(CaptureRun, StopReturnsAtOnceAndOnStopFollowsTheFinishedFile) {
    Session s;
    s.capture.Start();
    ASSERT_EQ(s.capture.Status(), Status_WORK) << s.events.join(',').toStdString();
    ASSERT_TRUE(s.WaitFrames(5));
    s.capture.Stop();
    // The file is still being finished; the host hears of it later.
    EXPECT_EQ(s.events, QStringList({"start"}));
    EXPECT_TRUE(s.capture.Stopping());
    ASSERT_TRUE(s.WaitStopped());
    EXPECT_EQ(s.events, QStringList({"start", "stop"}));
    EXPECT_EQ(s.capture.LastStopResult(), Stop_Finished);
    EXPECT_TRUE(Finished(s.File("a.avi")));
}

TEST(CaptureRun, AStopFromInsideTheBuildWaitsForTheBuild) {
    Session s;
    // A format the device does not list: reported, and the build goes on.
    s.capture.Audio_RecordAudio = true;
    s.capture.Audio_CaptureDevice = "Tandrel Test Microphone";
    s.capture.Audio_CaptureFormat_UseBest = false;
    s.capture.Audio_CaptureFormat = "no such format";
    // This handler calls Stop while Start is still building the graph. Start returns with the
    // error already reported, and OnStop only arrives after the build has ended.
    s.capture.OnError = [&](int code, const QString&) {
        s.events << QString::number(code);
        s.capture.Stop(); // as a host's hotkey might, from a nested loop
    };
    s.capture.Start();
    EXPECT_EQ(s.events, QStringList({"start", "48"}));
    ASSERT_TRUE(s.WaitStopped());
    EXPECT_EQ(s.events, QStringList({"start", "48", "stop"}));
    EXPECT_EQ(s.capture.LastStopResult(), Stop_Finished);
}

TEST(CaptureRun, ARunKeepsTheSettingsItStartedWith) {
    Session s;
    s.capture.Start();
    ASSERT_TRUE(s.WaitFrames(3));
    // Changes made after Start must not reach the running recording. The file stays a.avi, and the
    // mode change does not end the run.
    s.capture.OutputFilename = s.File("b.avi");
    s.capture.Mode = Mode_Video_Capture; // no device: would fail at once
    // Waiting for more frames shows that the run went on after the mode was changed.
    ASSERT_TRUE(s.WaitFrames(10));
    s.capture.Stop();
    ASSERT_TRUE(s.WaitStopped());
    EXPECT_EQ(s.events, QStringList({"start", "stop"}));
    EXPECT_TRUE(Finished(s.File("a.avi")));
    EXPECT_FALSE(QFileInfo::exists(s.File("b.avi")));
}

TEST(CaptureRun, StartingWhileRecordingFinishesTheFirstFileThenStartsAnew) {
    Session s;
    s.capture.Start();
    ASSERT_TRUE(s.WaitFrames(3));
    s.capture.OutputFilename = s.File("b.avi");
    // A second Start while recording closes a.avi and emits stop, then starts recording anew into
    // b.avi.
    s.capture.Start();
    ASSERT_TRUE(SpinUntil([&] { return s.events.size() >= 3; }, 15000));
    EXPECT_EQ(s.events, QStringList({"start", "stop", "start"}));
    EXPECT_TRUE(Finished(s.File("a.avi")));
    ASSERT_TRUE(s.WaitFrames(3));
    s.capture.Stop();
    ASSERT_TRUE(s.WaitStopped());
    EXPECT_TRUE(Finished(s.File("b.avi")));
}

TEST(CaptureRun, AComponentDestroyedWhileRecordingLeavesAFinishedFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("quit.avi");
    {
        Session s;
        s.capture.OutputFilename = file;
        s.capture.Start();
        ASSERT_TRUE(s.WaitFrames(5));
    }
    EXPECT_TRUE(Finished(file));
}

TEST(CaptureRun, PauseAndResumeWithoutAGraphDoNothing) {
    Session s;
    s.capture.Pause();
    s.capture.Resume();
    EXPECT_TRUE(s.events.isEmpty());
    EXPECT_EQ(s.capture.Status(), Status_FREE);
    // Without a graph there is no frame to save, so the call fails.
    EXPECT_FALSE(s.capture.Frame_Save(s.File("none.png"), 2, 0));
}

TEST(CaptureRun, FrameRatesBecomeExactFractions) {
    struct Case {
        double rate;
        int num, den;
    } cases[] = {{30, 30, 1}, {29.97, 30000, 1001}, {59.94, 60000, 1001}, {23.976, 24000, 1001},
                 {0, 1, 1},   {-5, 1, 1},           {12.5, 25, 2}};
    // Whole rates give n/1, and 29.97 gives 30000/1001. 12.5 gives 25/2, and zero or negative
    // rates fall back to 1/1.
    for (const Case& c : cases) {
        int num = 0, den = 0;
        QMFrameRateFraction(c.rate, num, den);
        EXPECT_EQ(num, c.num) << c.rate;
        EXPECT_EQ(den, c.den) << c.rate;
    }
}

TEST(CaptureRun, TransportModesMapToDeviceEventCodes) {
    const std::pair<int, int> cases[] = {
        {4296, 0},  {4297, 1},  {4298, 2},  {4300, 4},  {4301, 3},    {4302, 11},
        {4904, 12}, {5029, 7},  {5030, 8},  {5031, 9},  {5032, 10},   {5035, 37},
        {5097, 13}, {5108, 24}, {5120, 36}, {5121, 38}, {4299, 4299}, {0, 0}};
    // Each listed mode maps to its code. A mode not in the table, such as 4299, comes back
    // unchanged, and 0 maps to 0.
    for (const auto& [mode, code] : cases)
        EXPECT_EQ(QMDVEventCode(mode), code) << mode;
}
