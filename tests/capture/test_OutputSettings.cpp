// What the output chains hand their writers and encoders: the FLV writer's
// audio flags, and the MP3 encoder's settings from the component's MP3
// properties.
#include "QMOutputSettings.h"

#include <gtest/gtest.h>

namespace {

// The table expects the rate to set the value in steps of four: 11025 gives 4, 22050 gives 8, and
// 44100 and 48000 give 12. Two or more channels add 1, so 8000 Hz with six channels expects 13,
// the same as 44100 stereo.
TEST(OutputSettings, FlvAudioFlags) {
    const struct {
        int rate, channels, flags;
    } cases[] = {
        {22050, 1, 8}, {44100, 2, 13}, {48000, 2, 13}, {11025, 1, 4},
        {11025, 2, 5}, {22050, 2, 9},  {44100, 1, 12}, {8000, 6, 13},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.channels << " channels");
        EXPECT_EQ(QMFLVAudioFlags(k.rate, k.channels), k.flags);
    }
}

// Each case starts from default properties and changes only what its setter touches, so the
// defaults row fixes the baseline of constant bitrate 128 in stereo.
TEST(OutputSettings, LameSettingsFromTheProperties) {
    const struct {
        const char* name;
        void (*set)(TQMCaptureProperties&);
        bool vbr;
        float quality;
        int bitrate;
        bool mono;
    } cases[] = {
        {"defaults", [](TQMCaptureProperties&) {}, false, 0, 128, false},
        {"constant 192", [](TQMCaptureProperties& p) { p.Audio_LAME_CBR_Bitrate = 192; }, false, 0,
         192, false},
        {"constant 100, to the nearest MP3 has",
         [](TQMCaptureProperties& p) { p.Audio_LAME_CBR_Bitrate = 100; }, false, 0, 96, false},
        {"variable, quality 2",
         [](TQMCaptureProperties& p) {
             p.Audio_LAME_VBR_Mode = true;
             p.Audio_LAME_VBR_Quality = 2;
         },
         true, 2, 128, false},
        {"variable, quality beyond 9",
         [](TQMCaptureProperties& p) {
             p.Audio_LAME_VBR_Mode = true;
             // Expected to come out as 9, so qualities above 9 are capped there.
             p.Audio_LAME_VBR_Quality = 42;
         },
         true, 9, 128, false},
        {"mono channel mode", [](TQMCaptureProperties& p) { p.Audio_LAME_Channels_Mode = CH_Mono; },
         false, 0, 128, true},
        {"forced mono", [](TQMCaptureProperties& p) { p.Audio_LAME_Force_Mono = true; }, false, 0,
         128, true},
        {"joint stereo",
         [](TQMCaptureProperties& p) { p.Audio_LAME_Channels_Mode = CH_Joint_Stereo; }, false, 0,
         128, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TQMCaptureProperties p;
        k.set(p);
        const TQMLameSettings s = QMLameSettings(p);
        EXPECT_EQ(s.VBR, k.vbr);
        // Quality is compared only in variable mode and the bitrate only in constant mode, so the
        // other field is left unchecked.
        if (k.vbr) {
            EXPECT_EQ(s.Quality, k.quality);
        } else {
            EXPECT_EQ(s.Bitrate, k.bitrate);
        }
        // CH_Mono as the channel mode or the force flag alone gives mono; joint stereo does not.
        EXPECT_EQ(s.Mono, k.mono);
    }
}

} // namespace
