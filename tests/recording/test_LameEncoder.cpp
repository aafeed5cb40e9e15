// The MP3 encoder's settings as they reach the file: the test camera and
// microphone recorded to AVI with "LAME Audio Encoder" as the sound's
// encoder, and ffprobe reading the bit rate and channels of the MP3 stream.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// One LAME setting; set runs after the shared setup, and bitRate is in bits per second as ffprobe
// reports it.
struct Case {
    const char* name;
    // A plain function pointer, so only lambdas without captures can fill it.
    void (*set)(TQMCaptureEngine&);
    int channels;
    int bitRate; // 0: a variable one
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LameEncoder : public ::testing::TestWithParam<Case> {};

TEST_P(LameEncoder, FileHoldsTheSettingsMp3) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("lame.avi");

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = Format_AVI;
    c.OutputFilename = file;
    c.Video_CaptureDevice = QStringLiteral("Tandrel Test Camera 30");
    c.Video_CaptureFormat_UseBest = true;
    c.Video_FrameRate = 30;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Audio_RecordAudio = true;
    c.Audio_CaptureDevice = QStringLiteral("Tandrel Test Microphone");
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_Use_Compression = true;
    // Together with Audio_Use_Compression, this routes the AVI's sound through the MP3 encoder.
    c.Audio_LAME_UseInAVI = true;
    // Applied last, so each case overrides the shared defaults.
    k.set(c);
    ASSERT_TRUE(s.Record(2.0));
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    const StreamFacts* audio = facts.First("audio");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codec, "mp3");
    EXPECT_EQ(audio->channels, k.channels);
    QString error;
    // Packet sizes are what tell a constant bit rate from a variable one.
    const PacketSpan packets = StreamPackets(file, "audio", &error);
    ASSERT_GT(packets.packets, 0) << error.toStdString();
    if (k.bitRate) {
        EXPECT_EQ(audio->bitRate, k.bitRate);
        // Frames of one bit rate differ by their padding byte at most.
        EXPECT_LE(packets.largestSize - packets.smallestSize, 1);
    } else {
        // A variable rate must make frame sizes differ by more than the single padding byte
        // allowed above.
        EXPECT_GT(packets.largestSize - packets.smallestSize, 1)
            << "every frame has one size: no variable bit rate";
    }
}

// Requested kbit/s map to the reported bits per second: 192 gives 192000, while 100, which is not
// an MP3 rate, must come out as 96000.
INSTANTIATE_TEST_SUITE_P(
    Settings, LameEncoder,
    ::testing::Values(
        Case{"Defaults", [](TQMCaptureEngine&) {}, 2, 128000},
        Case{"Constant192", [](TQMCaptureEngine& c) { c.Audio_LAME_CBR_Bitrate = 192; }, 2, 192000},
        Case{"ConstantToTheNearestMp3Rate",
             [](TQMCaptureEngine& c) { c.Audio_LAME_CBR_Bitrate = 100; }, 2, 96000},
        Case{"ForcedMono",
             [](TQMCaptureEngine& c) {
                 // Forcing mono at 64 kbit/s should give one channel at 64000.
                 c.Audio_LAME_CBR_Bitrate = 64;
                 c.Audio_LAME_Force_Mono = true;
             },
             1, 64000},
        Case{"MonoChannelMode", [](TQMCaptureEngine& c) { c.Audio_LAME_Channels_Mode = CH_Mono; },
             1, 128000},
        Case{"VariableBestQuality",
             [](TQMCaptureEngine& c) {
                 // Variable bit rate at quality 0; bitRate 0 in the case selects the packet-size
                 // check.
                 c.Audio_LAME_VBR_Mode = true;
                 c.Audio_LAME_VBR_Quality = 0;
             },
             2, 0}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
