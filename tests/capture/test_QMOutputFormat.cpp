// The output format an encoder is set to: the first of its formats with the
// rate, channels and bits asked for (none for compressed sound), else its
// first format near the request, which the chains report.
#include "QMOutputFormat.h"

#include <gtest/gtest.h>

namespace {

// rate, channels and bits are the request; matched says whether some format met them; chosen is
// the expected caps in text form.
struct Case {
    const char* name;
    const char* offered; // an encoder's output formats, in order
    int rate, channels, bits;
    bool matched;
    const char* chosen;
};

TEST(QMMatchAudioFormat, FirstMatchingFormatElseTheFirstNearTheRequest) {
    // GStreamer must be initialised before caps can be parsed; a repeated gst_init call does no
    // harm.
    gst_init(nullptr, nullptr);
    // The U8 case picks a later format because 8 bits means unsigned 8-bit. In the last case 44100
    // is not offered, so the first format is fixed at its nearest rate: 48000 is 3900 away, while
    // 32000 is 12100 away.
    const Case cases[] = {
        {"raw, the layout of the requested width", "audio/x-raw,format={U8,S16LE,S24LE}", 22050, 1,
         16, true, "audio/x-raw, format=(string)S16LE, rate=(int)22050, channels=(int)1"},
        {"raw, 8 bits unsigned", "audio/x-raw,format={S16LE,U8},rate=[8000,48000]", 8000, 2, 8,
         true, "audio/x-raw, format=(string)U8, rate=(int)8000, channels=(int)2"},
        {"compressed has no bits to compare", "audio/x-alaw,rate=[8000,192000],channels=[1,2]",
         8000, 1, 16, true, "audio/x-alaw, rate=(int)8000, channels=(int)1"},
        {"the first that fits, not the first",
         "audio/x-raw,format=S16LE,rate=48000,channels=2; audio/x-raw,format=S16LE,rate=[1,96000]",
         44100, 2, 16, true, "audio/x-raw, format=(string)S16LE, rate=(int)44100, channels=(int)2"},
        {"no such width: the first, rate and channels kept",
         "audio/x-raw,format=S16LE,rate=[1,2147483647],channels=[1,2147483647]", 32000, 2, 24,
         false, "audio/x-raw, format=(string)S16LE, rate=(int)32000, channels=(int)2"},
        {"no such rate: the first, at its nearest rate",
         "audio/x-raw,format=S16LE,rate={32000,48000},channels=2", 44100, 2, 16, false,
         "audio/x-raw, format=(string)S16LE, rate=(int)48000, channels=(int)2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto offered = tandrel::gst::CapsRef::adopt(gst_caps_from_string(k.offered));
        ASSERT_TRUE(offered);
        const QMAudioFormatChoice choice =
            QMMatchAudioFormat(offered.get(), k.rate, k.channels, k.bits);
        EXPECT_EQ(choice.Matched, k.matched);
        ASSERT_TRUE(choice.Caps);
        auto want = tandrel::gst::CapsRef::adopt(gst_caps_from_string(k.chosen));
        tandrel::gst::GCharPtr got(gst_caps_to_string(choice.Caps.get()));
        // gst_caps_is_equal ignores text layout; the chosen caps are printed when they differ.
        EXPECT_TRUE(gst_caps_is_equal(choice.Caps.get(), want.get())) << got.get();
    }
}

// ANY and EMPTY name no concrete format, so the choice counts as matched and carries no caps,
// leaving nothing to apply.
TEST(QMMatchAudioFormat, AnEncoderThatNamesNoFormatsIsLeftAlone) {
    gst_init(nullptr, nullptr);
    for (const char* offered : {"ANY", "EMPTY"}) {
        auto caps = tandrel::gst::CapsRef::adopt(gst_caps_from_string(offered));
        const QMAudioFormatChoice choice = QMMatchAudioFormat(caps.get(), 44100, 2, 16);
        EXPECT_TRUE(choice.Matched) << offered;
        EXPECT_FALSE(choice.Caps) << offered;
    }
}

} // namespace
