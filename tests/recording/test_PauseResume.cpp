// Pause and Resume around a screen recording: the screen shows another colour
// only while the recording is paused, so any picture of the pause that gets
// into the file shows it. The file's time line closes over the pause.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "ScreenPainter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// kRecorded is on the screen whenever frames should reach the file, and kPaused only between Pause
// and Resume, so a frame whose band averages near kPaused can only come from the pause.
constexpr QRgb kRecorded = 0x1e90ff;
constexpr QRgb kPaused = 0xffd700;

struct Case {
    const char* name;
    TQMOutputFormat format;
    const char* suffix;
    bool sound;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PauseResume : public ::testing::TestWithParam<Case> {};

TEST_P(PauseResume, NothingOfThePauseIsRecordedAndNoGapIsLeft) {
    const Case& k = GetParam();
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("paused.") + k.suffix);

    // 160 by 120 are already multiples of 4, so the recorded frame keeps this size; the upper 96
    // rows carry the fill colour that band averages, and the lower 24 rows hold the moving square.
    const QRect screen(720, 560, 160, 120);
    const QRect band(0, 0, 160, 96); // frame coordinates; a square moves below
    painter.Fill(screen.adjusted(0, 0, 0, -24), kRecorded);
    painter.StartMoving(QRect(screen.left(), screen.bottom() - 23, 160, 24), 0x000000, 0xffffff);
    painter.Warp(QPoint(0, 0));

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = k.format;
    c.OutputFilename = file;
    c.Screen_Capture_Left = screen.left();
    c.Screen_Capture_Top = screen.top();
    // Right and Bottom are one past the last pixel: 720 + 160 = 880, not right() = 879.
    c.Screen_Capture_Right = screen.left() + screen.width();
    c.Screen_Capture_Bottom = screen.top() + screen.height();
    c.Screen_Capture_FrameRate = 30;
    c.Video_Codec = QStringLiteral("H.264 Video");
    if (k.sound) {
        c.Audio_RecordAudio = true;
        c.Audio_CaptureDevice = QStringLiteral("Tandrel Test Microphone");
        c.Audio_CaptureFormat_UseBest = true;
        c.Audio_Codec = QStringLiteral("PCM");
    }

    ASSERT_TRUE(s.Start());
    const qint64 started = s.Now();
    ASSERT_TRUE(s.RecordUntil(1.5));
    c.Pause();
    Spin(300);
    painter.Fill(screen.adjusted(0, 0, 0, -24), kPaused);
    // Longer than the seconds a recording branch buffers.
    Spin(2000);
    // Progress must stay at the 1.5 s recorded before Pause, within 0.2 s, while about 2.6 s of
    // wall time passes.
    EXPECT_NEAR(c.Progress().Seconds, 1.5, 0.2) << "recorded time ran on while paused";
    painter.Fill(screen.adjusted(0, 0, 0, -24), kRecorded);
    Spin(300);
    c.Resume();
    ASSERT_TRUE(s.RecordUntil(3.0));
    ASSERT_TRUE(s.StopAndWait());
    // Wall time from start to the Stop call, in seconds; it includes the roughly 2.6 s of pause
    // that the file must not hold.
    const double wall = (s.StopCalledMs - started) / 1000.0;
    painter.StopMoving();
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
    // With about 2.6 s paused, a file that closed over the pause is more than a second shorter
    // than the wall time.
    EXPECT_LT(facts.duration, wall - 1.0) << "the pause is in the file";

    QString error;
    const PacketSpan video = StreamPackets(file, "video", &error);
    ASSERT_GT(video.packets, 0) << error.toStdString();
    // At 30 fps frames are 1/30 s apart; a step above 1.5 frame intervals (0.05 s) is a hole in
    // the time line.
    EXPECT_LE(video.largestStep, 1.5 / 30) << "a gap where the pause was";
    const std::vector<QImage> frames = DecodeFrames(file, &error);
    ASSERT_FALSE(frames.empty()) << error.toStdString();
    EXPECT_NEAR(double(frames.size()), 30 * (video.end - video.start), 1.0);
    EXPECT_NEAR(double(frames.size()), 30 * s.AtStop.Seconds, 2.0) << "frames lost";
    if (k.sound) {
        const PacketSpan audio = StreamPackets(file, "audio", &error);
        ASSERT_GT(audio.packets, 0) << error.toStdString();
        EXPECT_NEAR(audio.end, video.end, 0.2) << "sound and pictures end apart";
    }

    int paused = 0, other = 0;
    for (const QImage& f : frames) {
        const QRgb seen = AverageColour(f, band);
        // The bool comparisons add 0 or 1; a frame that is neither colour counts in other, which
        // catches blends and wrong places.
        paused += ColourDistance(seen, kPaused) <= 24;
        other += ColourDistance(seen, kRecorded) > 24 && ColourDistance(seen, kPaused) > 24;
    }
    EXPECT_EQ(paused, 0) << "frames of the pause in the file, of " << frames.size();
    EXPECT_EQ(other, 0) << "frames that show neither colour, of " << frames.size();
}

INSTANTIATE_TEST_SUITE_P(Formats, PauseResume,
                         ::testing::Values(Case{"MkvSilent", Format_MKV, "mkv", false},
                                           Case{"AviWithSound", Format_AVI, "avi", true},
                                           Case{"MkvWithSound", Format_MKV, "mkv", true}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
