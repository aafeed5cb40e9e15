// Camera recordings from the test devices through the capture component:
// a webcam and a fixed-rate camera at their best formats, a DV camcorder
// through the DV splitter and an MPEG tape deck through the demultiplexer,
// each with and without the test microphone. ffprobe says what the files
// hold.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct Case {
    const char* name;
    const char* device;
    double frameRate; // one the device lists
    bool microphone;
    TQMOutputFormat format;
    QSize size;
    const char* rate;
    QStringList events;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const QStringList kRan{"start", "stop"};
// The test camcorder has no transport controls to report.
const QStringList kRanWithoutTransport{"start", "error 24", "stop"};

class CameraRecording : public ::testing::TestWithParam<Case> {};

TEST_P(CameraRecording, FileHoldsTheDevicesPicturesAndSound) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool mkv = k.format == Format_MKV;
    const QString file = dir.filePath(mkv ? "camera.mkv" : "camera.avi");

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    ASSERT_TRUE(c.Lists().VideoCaptureDevices.contains(k.device))
        << k.device << " is not listed; TANDREL_TEST_DEVICES=1 lists the test devices";
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = k.format;
    c.OutputFilename = file;
    c.Video_CaptureDevice = k.device;
    c.Video_CaptureFormat_UseBest = true;
    c.Video_CaptureDevice_FrameRates_Refresh();
    c.Video_FrameRate = k.frameRate;
    c.Video_Codec = QStringLiteral("H.264 Video");
    if (k.microphone) {
        // The tape's sound is MPEG until decoded.
        c.MPEG_Audio_Decoder = QStringLiteral("MPEG Audio Decoder");
        c.Audio_RecordAudio = true;
        c.Audio_CaptureDevice = QStringLiteral("Tandrel Test Microphone");
        c.Audio_CaptureFormat_UseBest = true;
        c.Audio_Codec = QStringLiteral("PCM");
        c.Audio_SampleRate = 44100;
    }
    ASSERT_TRUE(s.Record(2.0));
    EXPECT_EQ(s.Names(), k.events) << s.Story();
    EXPECT_EQ(c.LastStopResult(), Stop_Finished);

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.formatName, mkv ? "matroska,webm" : "avi");
    EXPECT_EQ(facts.Types(), k.microphone ? QStringList({"video", "audio"}) : QStringList("video"));
    const StreamFacts* video = facts.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(QSize(video->width, video->height), k.size);
    EXPECT_EQ(video->frameRate, k.rate);
    if (k.microphone) {
        const StreamFacts* audio = facts.First("audio");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->codec, "pcm_s16le");
        EXPECT_EQ(audio->sampleRate, 44100);
        EXPECT_EQ(audio->channels, 2);
    }
    // The test devices make their pictures on this machine's processors and
    // may run behind the clock on a busy one; what they had delivered by the
    // Stop is the file's to hold, no less and no more.
    EXPECT_LE(facts.duration, s.AtStop.Seconds + 0.5);

    QString error;
    const qint64 frames = CountVideoFrames(file, &error);
    ASSERT_GE(frames, 0) << error.toStdString();
    EXPECT_GE(frames, qint64(s.AtStop.Frames)) << "frames recorded before the Stop were lost";
    EXPECT_GE(frames, k.frameRate * s.AtStop.Seconds / 2) << "the device fell far behind";
    const PacketSpan span = StreamPackets(file, "video", &error);
    ASSERT_GT(span.packets, 0) << error.toStdString();
    EXPECT_NEAR(double(frames), k.frameRate * (span.end - span.start), 1.0)
        << "frames " << frames << " over " << span.start << " .. " << span.end << " s";
}

INSTANTIATE_TEST_SUITE_P(
    TestDevices, CameraRecording,
    ::testing::Values(
        Case{"Webcam", "Tandrel Test Webcam", 30, false, Format_AVI, {1280, 720}, "30/1", kRan},
        Case{"WebcamWithMicrophone",
             "Tandrel Test Webcam",
             30,
             true,
             Format_MKV,
             {1280, 720},
             "30/1",
             kRan},
        Case{
            "Camera30", "Tandrel Test Camera 30", 30, false, Format_MKV, {1280, 720}, "30/1", kRan},
        Case{"Camera30WithMicrophone",
             "Tandrel Test Camera 30",
             30,
             true,
             Format_AVI,
             {1280, 720},
             "30/1",
             kRan},
        Case{"Camcorder",
             "Tandrel Test Camcorder (DV)",
             25,
             false,
             Format_AVI,
             {720, 576},
             "25/1",
             kRanWithoutTransport},
        Case{"CamcorderWithMicrophone",
             "Tandrel Test Camcorder (DV)",
             25,
             true,
             Format_MKV,
             {720, 576},
             "25/1",
             kRanWithoutTransport},
        Case{"TapeDeck",
             "Tandrel Test Tape Deck (DV/MPEG/Tape Device)",
             25,
             false,
             Format_MKV,
             {352, 288},
             "25/1",
             kRan},
        Case{"TapeDeckWithMicrophone",
             "Tandrel Test Tape Deck (DV/MPEG/Tape Device)",
             25,
             true,
             Format_AVI,
             {352, 288},
             "25/1",
             kRan}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
