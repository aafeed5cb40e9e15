// The motion detection element inside GStreamer: registration, the types it takes, its
// control interface and properties, and known frames through the check harness.
#include "PluginTest.h"
#include "qm_filters_api.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using plugin_test::Buffer;
using plugin_test::Caps;
using plugin_test::Harness;
using plugin_test::Ref;

class MotionDetection : public plugin_test::PluginTest {};

// What the callback was called with.
struct Call {
    // A copy of the width × height bytes the callback was handed, so the test can read them after
    // the call has returned.
    std::vector<std::uint8_t> matrix;
    // True when the callback's valid argument was nonzero.
    bool valid;
    int level;
    int width, height;
};
// Shared between the element, which appends through Record, and the test, which reads seen once
// the frames are through. The lock guards seen for whichever thread the element calls Record on.
struct Calls {
    std::mutex lock;
    std::vector<Call> seen;
};
// Matches the interface's callback signature. The context must be a Calls*, and matrix must hold
// width × height bytes, which are copied before the call returns. It always answers S_OK.
HRESULT Record(void* context, const std::uint8_t* matrix, std::int32_t valid, std::int32_t level,
               std::int32_t width, std::int32_t height) {
    auto* calls = static_cast<Calls*>(context);
    std::lock_guard guard(calls->lock);
    calls->seen.push_back({std::vector<std::uint8_t>(matrix, matrix + width * height), valid != 0,
                           level, width, height});
    return S_OK;
}

// With an 8 × 6 matrix, these 64 × 48 frames give cells of 8 × 8 pixels, which the square
// positions below rely on.
constexpr int kW = 64, kH = 48;

// The element gets a 64 × 48, 25 fps raw video type in the given format. Frames built by frame()
// fit only the four-byte formats, so tests that push them use the default BGRx.
Harness harness(const char* format = "BGRx") {
    Harness h(gst_harness_new(QMMotionDetectionFactory));
    const std::string caps = "video/x-raw,format=" + std::string(format) +
                             ",width=" + std::to_string(kW) + ",height=" + std::to_string(kH) +
                             ",framerate=25/1";
    gst_harness_set_src_caps_str(h.get(), caps.c_str());
    return h;
}

// Reaches the settings interface on the element the harness wraps, so changes made through it
// apply to frames pushed into that harness.
IQMMotDetConfig* control(const Harness& h) {
    return QueryFilterInterface<IQMMotDetConfig>(h->element);
}

// A grey BGRx frame with a white square at (x, y), or none when x < 0.
Buffer frame(int x, int y, int side = 8, int number = 0) {
    // Four bytes per pixel with no row padding, matching the BGRx type set by harness().
    GstBuffer* b = gst_buffer_new_allocate(nullptr, std::size_t(kW * kH * 4), nullptr);
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_WRITE);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            // The square covers columns x to x + side − 1 and rows y to y + side − 1. A negative x
            // switches it off, leaving every pixel at 90.
            const bool square = x >= 0 && c >= x && c < x + side && r >= y && r < y + side;
            // All four bytes are set, the padding byte included, so a pixel is either 255 in every
            // byte or 90 in every byte.
            for (int k = 0; k < 4; ++k)
                map.data[(r * kW + c) * 4 + k] = square ? 255 : 90;
        }
    gst_buffer_unmap(b, &map);
    // Timestamps follow the frame number at 25 fps; for example, number 3 gives 120 ms.
    GST_BUFFER_PTS(b) = GST_SECOND * guint64(number) / 25;
    GST_BUFFER_DURATION(b) = GST_SECOND / 25;
    return Buffer(b);
}

std::vector<guint8> bytes(GstBuffer* b) {
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_READ);
    std::vector<guint8> v(map.data, map.data + map.size);
    gst_buffer_unmap(b, &map);
    return v;
}

// Pushes the frames; returns how many came out.
int push(const Harness& h, const std::vector<int>& squareX) {
    int n = 0;
    for (int x : squareX) {
        EXPECT_EQ(gst_harness_push(h.get(), frame(x, 8, 8, n++).release()), GST_FLOW_OK);
    }
    // try_pull does not block. Counting until it returns null gives the number of frames the
    // element let through, so frames it dropped show as a shortfall.
    int out = 0;
    while (GstBuffer* b = gst_harness_try_pull(h.get())) {
        gst_buffer_unref(b);
        ++out;
    }
    return out;
}

// GST_RANK_NONE keeps the element out of automatic plugging. The class identifier string must also
// map to the same factory name.
TEST_F(MotionDetection, RegisteredUnderItsNameAndNeverAutoPlugged) {
    Ref<GstElementFactory> f(gst_element_factory_find(QMMotionDetectionFactory));
    ASSERT_TRUE(f);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f.get())), guint(GST_RANK_NONE));
    EXPECT_STREQ(gst_element_factory_get_metadata(f.get(), GST_ELEMENT_METADATA_LONGNAME),
                 QMMotionDetectionFriendlyName);
    EXPECT_STREQ(FilterFactoryForClass("{611860d8-9fcb-44b6-bb11-e63b52160207}"),
                 QMMotionDetectionFactory);
}

// Asks the sink pad whether it accepts each type: 24- and 32-bit packed RGB orders pass, while
// planar YUV, grey and 16-bit RGB are refused.
TEST_F(MotionDetection, TakesPackedRgbOnly) {
    const struct {
        const char* format;
        bool accepted;
    } cases[] = {{"BGRx", true},  {"BGRA", true},   {"RGBx", true},  {"xRGB", true},
                 {"ABGR", true},  {"BGR", true},    {"RGB", true},   {"I420", false},
                 {"NV12", false}, {"GRAY8", false}, {"RGB16", false}};
    Ref<GstElement> e(gst_element_factory_make(QMMotionDetectionFactory, nullptr));
    ASSERT_TRUE(e);
    // Sinks the floating reference so that the Ref holds a real reference and releases it.
    gst_object_ref_sink(e.get());
    Ref<GstPad> sink(gst_element_get_static_pad(e.get(), "sink"));
    for (const auto& c : cases) {
        const std::string text =
            std::string("video/x-raw,format=") + c.format + ",width=64,height=48,framerate=25/1";
        Caps type(gst_caps_from_string(text.c_str()));
        EXPECT_EQ(bool(gst_pad_query_accept_caps(sink.get(), type.get())), c.accepted) << c.format;
    }
}

// The interface and the properties are two doors to the same settings.
TEST_F(MotionDetection, InterfaceSettingsShowAsProperties) {
    Ref<GstElement> e(gst_element_factory_make(QMMotionDetectionFactory, nullptr));
    ASSERT_TRUE(e);
    gst_object_ref_sink(e.get());
    IQMMotDetConfig* c = QueryFilterInterface<IQMMotDetConfig>(e.get());
    ASSERT_TRUE(c);
    // 0x100 has a zero low byte, so enabled reads back false.
    c->put_Enabled(0x100); // booleans come from the low byte
    c->put_HighlightEnabled(1);
    c->put_HighlightColor(0x123456);
    c->put_HighlightThreshold(17);
    // The matrix sides are clamped: 0 reads back as 1, and 5000 below reads back as 256.
    c->put_MatrixWidth(0);
    c->put_MatrixHeight(5000);
    c->put_DropFramesEnabled(1);
    c->put_DropFramesThreshold(9);
    // A negative interval reads back as 0.
    c->put_FrameInterval(-4);
    // The arguments run red, green, blue, greyscale, which is the order the checks below expect.
    c->put_CompareChannels(1, 0, 1, 0);
    gboolean enabled, highlight, drop, red, green, blue, grey;
    guint colour;
    gint threshold, width, height, dropThreshold, interval;
    g_object_get(e.get(), "enabled", &enabled, "highlight", &highlight, "highlight-color", &colour,
                 "highlight-threshold", &threshold, "matrix-width", &width, "matrix-height",
                 &height, "drop-frames", &drop, "drop-threshold", &dropThreshold, "frame-interval",
                 &interval, "compare-red", &red, "compare-green", &green, "compare-blue", &blue,
                 "compare-greyscale", &grey, nullptr);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(highlight);
    EXPECT_EQ(colour, 0x123456u);
    EXPECT_EQ(threshold, 17);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 256);
    EXPECT_TRUE(drop);
    EXPECT_EQ(dropThreshold, 9);
    EXPECT_EQ(interval, 0);
    EXPECT_TRUE(red);
    EXPECT_FALSE(green);
    EXPECT_TRUE(blue);
    EXPECT_FALSE(grey);
}

// The square moves from x 8 to x 16, which is cell column 1 and then column 2, in cell row 1. So
// the second comparison lights cells (1,1) and (2,1), because both the old and the new position
// count. The first frame has nothing to compare with, so its call is marked not valid.
TEST_F(MotionDetection, CallbackGetsTheMatrixOfEveryComparison) {
    Harness h = harness();
    Calls calls;
    IQMMotDetConfig* c = control(h);
    ASSERT_TRUE(c);
    c->put_Callback(Record);
    c->put_CallbackContext(&calls);
    c->put_MatrixWidth(8);
    c->put_MatrixHeight(6);
    // The square moves from cell column 1 to 2 in cell row 1 (cells are 8 x 8), then
    // rests.
    EXPECT_EQ(push(h, {8, 16, 16}), 3);
    ASSERT_EQ(calls.seen.size(), 3u);
    EXPECT_FALSE(calls.seen[0].valid);
    for (const Call& call : calls.seen) {
        EXPECT_EQ(call.width, 8);
        EXPECT_EQ(call.height, 6);
    }
    const Call& moved = calls.seen[1];
    EXPECT_TRUE(moved.valid);
    EXPECT_GT(moved.level, 0);
    for (int cx = 0; cx < 8; ++cx)
        for (int cy = 0; cy < 6; ++cy)
            EXPECT_EQ(moved.matrix[std::size_t(cx * 6 + cy)] > 0, cy == 1 && (cx == 1 || cx == 2))
                << cx << "," << cy;
    EXPECT_TRUE(calls.seen[2].valid);
    EXPECT_EQ(calls.seen[2].level, 0);
    EXPECT_EQ(calls.seen[2].matrix, std::vector<std::uint8_t>(48));

    // Once cleared, the callback hears nothing more.
    c->put_Callback(nullptr);
    // The frames still pass through, but no further call is recorded.
    push(h, {30, 40});
    EXPECT_EQ(calls.seen.size(), 3u);
}

// First case: the first frame is kept, the three repeats of x 8 are dropped, the move to 20 is
// kept, the repeat of 20 is dropped and the return to 8 is kept. That gives 3 frames out.
TEST_F(MotionDetection, DropsStillFramesWhenAsked) {
    const struct {
        const char* name;
        bool enabled;
        bool drop;
        int threshold;
        std::vector<int> squares;
        int out;
    } cases[] = {
        {"still frames dropped, the first kept", true, true, 1, {8, 8, 8, 8, 20, 20, 8}, 3},
        {"drop frames off", true, false, 1, {8, 8, 8, 8}, 4},
        {"threshold 0", true, true, 0, {8, 8, 8, 8}, 4},
        {"detection off", false, true, 1, {8, 8, 8, 8}, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Harness h = harness();
        g_object_set(h->element, "enabled", k.enabled, "drop-frames", k.drop, "drop-threshold",
                     k.threshold, nullptr);
        EXPECT_EQ(push(h, k.squares), k.out);
    }
}

// The colour's low byte is red here. Half over white gives blue and green (255 + 0 + 1) / 2 = 128
// and red 255. Without highlight, the white pixel comes out unchanged.
TEST_F(MotionDetection, PaintsMovingCellsAndOtherwiseLeavesFramesAlone) {
    for (bool highlight : {true, false}) {
        SCOPED_TRACE(highlight ? "highlight" : "no highlight");
        Harness h = harness();
        g_object_set(h->element, "highlight", highlight, "highlight-color", 0x0000FFu, nullptr);
        // A plain grey frame with no reference to compare with must come out byte for byte as it
        // went in.
        Buffer first = frame(-1, 0);
        const std::vector<guint8> still = bytes(first.get());
        gst_harness_push(h.get(), first.release());
        Buffer out(gst_harness_pull(h.get()));
        EXPECT_EQ(bytes(out.get()), still);

        gst_harness_push(h.get(), frame(0, 0, 8, 1).release());
        out.reset(gst_harness_pull(h.get()));
        const std::vector<guint8> b = bytes(out.get());
        // BGRx: the moving top left cell, half red over white; its neighbour untouched.
        const guint8 expected[4] = {highlight ? guint8(128) : guint8(255),
                                    highlight ? guint8(128) : guint8(255), 255, 255};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(b[std::size_t(k)], expected[k]) << k;
        // The pixel just right of the square, at column 8 of the top row, stays grey 90.
        EXPECT_EQ(b[std::size_t((0 * kW + 8) * 4)], 90);
    }
}

// Formats differ in where red lies; a change of red alone shows in each.
TEST_F(MotionDetection, FindsRedInEveryLayout) {
    for (const char* format : {"BGRx", "RGBA", "xRGB", "ABGR", "BGR", "RGB"}) {
        SCOPED_TRACE(format);
        Harness h = harness(format);
        Calls calls;
        control(h)->put_Callback(Record);
        control(h)->put_CallbackContext(&calls);
        control(h)->put_CompareChannels(1, 0, 0, 0);
        GstVideoInfo info;
        gst_video_info_set_format(&info, gst_video_format_from_string(format), kW, kH);
        // The byte offset of red within one pixel for this format, so writing there changes only
        // pixel 0's red.
        const int red = int(GST_VIDEO_FORMAT_INFO_POFFSET(info.finfo, GST_VIDEO_COMP_R));
        for (int n = 0; n < 2; ++n) {
            GstBuffer* b = gst_buffer_new_allocate(nullptr, info.size, nullptr);
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_WRITE);
            std::fill(map.data, map.data + map.size, guint8(50));
            // The second frame's first pixel turns red.
            if (n == 1)
                map.data[red] = 250;
            gst_buffer_unmap(b, &map);
            GST_BUFFER_PTS(b) = GST_SECOND * guint64(n) / 25;
            gst_harness_push(h.get(), b);
            // Each output is pulled and released at once, which keeps the harness queue empty
            // between frames.
            gst_buffer_unref(gst_harness_pull(h.get()));
        }
        ASSERT_EQ(calls.seen.size(), 2u);
        // Cell 0 is the top left cell, the one that holds pixel 0.
        EXPECT_GT(calls.seen[1].matrix[0], 0);
        // The level equals the only nonzero cell, the largest in the matrix.
        EXPECT_EQ(calls.seen[1].level, calls.seen[1].matrix[0]);
    }
}

} // namespace
