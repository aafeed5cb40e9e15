// The "DV Muxer" element in the check harness: frames in any cut, bad bytes
// among them, and sound that starts late.
#include "DvTestFrames.h"
#include "PluginTest.h"
#include "qm_filters_api.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using plugin_test::Buffer;
using plugin_test::Harness;

using namespace tandrel::dv;

class DvMuxer : public plugin_test::PluginTest {};

GstBuffer* Wrap(const Bytes& bytes, std::size_t from, std::size_t size, GstClockTime pts) {
    GstBuffer* b = gst_buffer_new_memdup(bytes.data() + from, size);
    GST_BUFFER_PTS(b) = pts;
    return b;
}

Bytes Contents(GstBuffer* b) {
    Bytes out(gst_buffer_get_size(b));
    gst_buffer_extract(b, 0, out.data(), out.size());
    return out;
}

// Stereo sample pairs with the value `v` in the frame's audio blocks.
int PairsOf(const Bytes& frame, DvSystem system, std::int16_t v) {
    int n = 0;
    for (int s = 0; s < Sequences(system); ++s) {
        for (int a = 0; a < 9; ++a) {
            const std::uint8_t* block = frame.data() + s * kSequenceSize + (6 + 16 * a) * 80;
            for (int d = 8; d < 80; d += 2)
                n += block[d] == std::uint8_t(std::uint16_t(v) >> 8) &&
                     block[d + 1] == std::uint8_t(v & 0xff);
        }
    }
    return n / 2;
}

TEST_F(DvMuxer, BadBytesAreSkippedAndTheFramesAroundThemKept) {
    // The harness gives the element no bus of its own, so the test attaches a fresh one; without
    // it the error and warning posted during the pushes below could not be popped afterwards.
    Harness h(gst_harness_new_with_padnames(QMDvMuxFactory, "video", "src"));
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h.get(), "video/x-dv,systemstream=false");
    // Two frames built with different arguments, checked separately against the two output
    // buffers.
    const Bytes one = Frame(DvSystem::Pal, 1), two = Frame(DvSystem::Pal, 2);
    // 1000 bytes of one repeated value, pushed between whole frames as the bad bytes.
    const Bytes junk(1000, 0x5a);
    // PAL runs at 25 frames a second, so one frame lasts 40 ms and the pushes are stamped 0, 40,
    // 80 and 120 ms.
    const GstClockTime frame = GST_SECOND / 25;
    // Each push returns OK, even the junk one: bad input is reported on the bus, not through the
    // flow return.
    ASSERT_EQ(gst_harness_push(h.get(), Wrap(one, 0, one.size(), 0)), GST_FLOW_OK);
    ASSERT_EQ(gst_harness_push(h.get(), Wrap(junk, 0, junk.size(), frame)), GST_FLOW_OK);
    // The second frame in two pieces, then the start of a third that never ends.
    ASSERT_EQ(gst_harness_push(h.get(), Wrap(two, 0, 5000, 2 * frame)), GST_FLOW_OK);
    // The tail carries no PTS, so the joined frame cannot take its time from this piece.
    ASSERT_EQ(gst_harness_push(h.get(), Wrap(two, 5000, two.size() - 5000, GST_CLOCK_TIME_NONE)),
              GST_FLOW_OK);
    // Only the first 9000 bytes of a frame, cut off by the EOS that follows.
    ASSERT_EQ(gst_harness_push(h.get(), Wrap(one, 0, 9000, 3 * frame)), GST_FLOW_OK);
    // EOS ends the stream while the element still holds the 9000-byte piece, which must not come
    // out as a frame.
    ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_eos()));

    // Exactly two frames out: the junk and the cut piece produce none.
    ASSERT_EQ(gst_harness_buffers_received(h.get()), 2u);
    // Pulls come back in push order, so `first` is frame one and `second` is frame two.
    Buffer first(gst_harness_pull(h.get())), second(gst_harness_pull(h.get()));
    EXPECT_EQ(Contents(first.get()), one);
    EXPECT_EQ(Contents(second.get()), two);
    EXPECT_EQ(GST_BUFFER_PTS(first.get()), 0u);
    EXPECT_EQ(GST_BUFFER_PTS(second.get()), frame) << "joined frames follow the last one";
    EXPECT_EQ(GST_BUFFER_DURATION(second.get()), frame);
    // The harness sink holds the caps the element put on its source pad. Width, height, rate and
    // aspect must come from the frames, because the input caps gave only systemstream.
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    ASSERT_NE(caps, nullptr);
    gchar* text = gst_caps_to_string(caps);
    EXPECT_STREQ(text, "video/x-dv, systemstream=(boolean)false, width=(int)720, "
                       "height=(int)576, framerate=(fraction)25/1, "
                       "pixel-aspect-ratio=(fraction)16/15");
    g_free(text);
    gst_caps_unref(caps);

    // The bad bytes are an error; the cut last frame is a warning.
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    // The error must be on the bus even though every push returned OK.
    ASSERT_NE(error, nullptr);
    GError* e = nullptr;
    gst_message_parse_error(error, &e, nullptr);
    EXPECT_STREQ(e->message, "The DV video input is not whole DV frames.");
    g_error_free(e);
    gst_message_unref(error);
    // gst_bus_pop_filtered discards the non-matching messages queued ahead of the one it returns,
    // so this warning must have been posted after the error, as the one for the cut frame at EOS
    // is.
    GstMessage* warning = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    EXPECT_NE(warning, nullptr);
    if (warning)
        gst_message_unref(warning);
    // Detach the bus before dropping the test's reference so the element stops holding it.
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
}

TEST_F(DvMuxer, SoundFillsTheFramesOfItsSpanAndSilenceTheRest) {
    // Each system gets its own harnesses inside the loop body, torn down before the next system
    // starts.
    for (DvSystem system : {DvSystem::Pal, DvSystem::Ntsc}) {
        const bool pal = system == DvSystem::Pal;
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        Harness video(gst_harness_new_with_padnames(QMDvMuxFactory, "video", "src"));
        // The second harness attaches to the same element through its "audio" pad, so both feed
        // one muxer.
        Harness audio(gst_harness_new_with_element(video->element, "audio", nullptr));
        gst_harness_set_src_caps_str(video.get(), "video/x-dv,systemstream=false");
        gst_harness_set_src_caps_str(
            audio.get(), "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
        // One frame's duration from the system's rate: denominator seconds per numerator frames.
        const GstClockTime frame =
            gst_util_uint64_scale(GST_SECOND, RateDenominator(system), RateNumerator(system));
        // Sound from the second frame's start on: two frames' worth of it.
        const int first = SamplesInFrame(system, 48000, 0);
        const int pairs = SamplesInFrame(system, 48000, 1) + SamplesInFrame(system, 48000, 2);
        std::vector<std::int16_t> sound(static_cast<std::size_t>(pairs), 1000);
        GstBuffer* b = gst_buffer_new_memdup(sound.data(), sound.size() * 2);
        // Sample count to time. If frame 0 holds 1920 samples, 1920 * 10^9 / 48000 = 40,000,000
        // ns, one PAL frame.
        GST_BUFFER_PTS(b) = gst_util_uint64_scale(static_cast<guint64>(first), GST_SECOND, 48000);
        ASSERT_EQ(gst_harness_push(audio.get(), b), GST_FLOW_OK);
        // All sound and its EOS go in before any video frame is pushed.
        ASSERT_TRUE(gst_harness_push_event(audio.get(), gst_event_new_eos()));
        // The same frame four times, so only the sound the muxer writes can differ between
        // outputs.
        const Bytes f = Frame(system, 7);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(gst_harness_push(video.get(), Wrap(f, 0, f.size(), i * frame)), GST_FLOW_OK);

        // Frame 0 comes before the sound starts and frame 3 after it ends, so neither holds the
        // value 1000.
        const int expected[] = {0, SamplesInFrame(system, 48000, 1),
                                SamplesInFrame(system, 48000, 2), 0};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            Buffer out(gst_harness_pull(video.get()));
            ASSERT_TRUE(out);
            const Bytes bytes = Contents(out.get());
            // Mono in both channels.
            EXPECT_EQ(PairsOf(bytes, system, 1000), expected[i]);
            // Every frame says what sound it carries.
            const std::uint8_t* source = bytes.data() + 6 * 80 + 3 * 16 * 80 + 3;
            EXPECT_EQ(source[0], 0x50);
        }
    }
}

} // namespace
