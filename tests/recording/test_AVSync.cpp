// A minute of the screen with the sound server's monitor, in AVI: a player
// takes each stream's length from what it holds (frames at the frame rate,
// samples at the sample rate), so a lost or doubled frame or a sound clock
// that drifts shows as streams of different lengths.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(AVSync, AMinuteOfScreenAndSoundEndsTogether) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("minute.avi");

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = Format_AVI;
    c.OutputFilename = file;
    c.Screen_Capture_Left = 0;
    c.Screen_Capture_Top = 0;
    c.Screen_Capture_Right = 320;
    c.Screen_Capture_Bottom = 240;
    c.Screen_Capture_FrameRate = 30;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Audio_RecordAudio = true;
    c.Audio_CaptureDevice = s.AudioDevice(QStringLiteral("Monitor of"));
    ASSERT_FALSE(c.Audio_CaptureDevice.isEmpty())
        << "no monitor of the null sink among the sound sources: the tests need the "
           "PulseAudio daemon that scripts/test-env.sh starts";
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_Codec = QStringLiteral("PCM");
    c.Audio_SampleRate = 48000;
    ASSERT_TRUE(s.Record(60.0));
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();

    QString error;
    const PacketSpan video = StreamPackets(file, "video", &error);
    ASSERT_GT(video.packets, 0) << error.toStdString();
    const PacketSpan audio = StreamPackets(file, "audio", &error);
    ASSERT_GT(audio.packets, 0) << error.toStdString();
    EXPECT_NEAR(video.end, s.AtStop.Seconds, 0.5);
    EXPECT_LT(std::abs(audio.end - video.end), 0.050)
        << "sound " << audio.end << " s, pictures " << video.end << " s (" << video.packets
        << " frames; the source dropped " << s.AtStop.Dropped << ")";
}

} // namespace
