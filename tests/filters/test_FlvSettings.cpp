// The FLV writer's settings slots as its encoders get them: the audio tag's
// rate and channel bits as a sound format, MP3 bit rates the sample rate
// allows, and the picture's bit rate.
#include "FlvSettings.h"

#include <gtest/gtest.h>

using namespace tandrel::flv;

namespace {

TEST(FlvSettings, AudioFlagsAreASoundFormat) {
    const struct {
        int flags, rate, channels;
    } cases[] = {
        {4, 11025, 1},          {5, 11025, 2},  {8, 22050, 1}, {9, 22050, 2},
        {12, 44100, 1},         {13, 44100, 2}, {0, 11025, 1}, // MP3 has no 5512 Hz
        {2 | 12 | 1, 44100, 2},                                // the sample size bit is MP3's own
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flags);
        const SoundFormat f = SoundFormatOfFlags(k.flags);
        EXPECT_EQ(f.sampleRate, k.rate);
        EXPECT_EQ(f.channels, k.channels);
    }
}

TEST(FlvSettings, Mp3BitRatesTheSampleRateAllows) {
    const struct {
        int kbps, rate, expected;
    } cases[] = {
        {128, 44100, 128}, {100, 44100, 96}, {10, 44100, 32},  {999, 44100, 320}, {128, 22050, 128},
        {200, 22050, 160}, {8, 22050, 8},    {128, 11025, 64}, {0, 11025, 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kbps << " kbit/s at " << k.rate << " Hz");
        EXPECT_EQ(Mp3Bitrate(k.kbps, k.rate), k.expected);
    }
}

TEST(FlvSettings, PictureBitRate) {
    EXPECT_EQ(VideoBitsPerSecond(500), 500000);
    EXPECT_EQ(VideoBitsPerSecond(0), kDefaultVideoKbps * 1000);
    EXPECT_EQ(VideoBitsPerSecond(-5), kDefaultVideoKbps * 1000);
    EXPECT_GT(VideoBitsPerSecond(2000000000), 0);
}

} // namespace
