// The two filter elements inside GStreamer: registration, negotiation, control
// interfaces and frames through the check harness and a real pipeline.
#include "PluginTest.h"
#include "ResizeProcessor.h"
#include "qm_filters_api.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using plugin_test::Buffer;
using plugin_test::Caps;
using plugin_test::Harness;
using plugin_test::Ref;

// Each test here gets whatever setup plugin_test::PluginTest gives; this fixture adds nothing.
class FilterElements : public plugin_test::PluginTest {};

// A harness around a fresh element with its default "sink" and "src" pads.
Harness harness(const char* factory) {
    return Harness(gst_harness_new(factory));
}

// The element inside the harness, for g_object calls and control interface queries.
GstElement* elementOf(const Harness& h) {
    return h->element;
}

// A frame whose bytes count up from `seed`, row padding included.
Buffer frame(const char* format, int w, int h, int seed = 0) {
    // gst_video_info_set_format sets info.size for the whole frame, rows padded to the stride, so
    // the fill covers the padding too. Values wrap past 255 through the guint8 cast: with seed 0,
    // byte 256 holds 0 again.
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format), guint(w), guint(h));
    GstBuffer* b = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = guint8(seed + int(i));
    gst_buffer_unmap(b, &map);
    GST_BUFFER_PTS(b) = 0;
    GST_BUFFER_DURATION(b) = GST_SECOND / 25;
    return Buffer(b);
}

// The rate is always 25/1, matching the 1/25 s duration that frame() stamps.
std::string caps(const char* format, int w, int h) {
    return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(w) +
           ",height=" + std::to_string(h) + ",framerate=25/1";
}

// Copies every mapped byte, row padding included.
std::vector<guint8> bytes(GstBuffer* b) {
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_READ);
    std::vector<guint8> v(map.data, map.data + map.size);
    gst_buffer_unmap(b, &map);
    return v;
}

TEST_F(FilterElements, RegisteredUnderTheirNamesAndNeverAutoPlugged) {
    struct Case {
        const char* factory;
        const char* longName;
    } cases[] = {{QMVideoResizerFactory, QMVideoResizerFriendlyName},
                 {NQDeinterlaceFactory, NQDeinterlaceFriendlyName}};
    for (const Case& c : cases) {
        // Finding the factory by name shows the plugin registered it.
        Ref<GstElementFactory> f(gst_element_factory_find(c.factory));
        ASSERT_TRUE(f) << c.factory;
        // GST_RANK_NONE keeps autoplugging elements such as decodebin from ever picking these on
        // their own.
        EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f.get())), guint(GST_RANK_NONE));
        EXPECT_STREQ(gst_element_factory_get_metadata(f.get(), GST_ELEMENT_METADATA_LONGNAME),
                     c.longName);
    }
    // FilterFactoryForClass maps a class id string to the factory name registered for it.
    EXPECT_STREQ(FilterFactoryForClass("{ce3c7546-d1df-451e-bcbb-8dfcaacaf319}"),
                 QMVideoResizerFactory);
    EXPECT_STREQ(FilterFactoryForClass(CLSID_NQDeinterlace), NQDeinterlaceFactory);
    EXPECT_EQ(FilterFactoryForClass("{00000000-0000-0000-0000-000000000000}"), nullptr);
}

TEST_F(FilterElements, InputTypesEachElementTakes) {
    struct Case {
        const char* factory;
        const char* format;
        bool accepted;
    } cases[] = {
        {QMVideoResizerFactory, "BGR", true},  {QMVideoResizerFactory, "BGRx", false},
        {QMVideoResizerFactory, "RGB", false}, {QMVideoResizerFactory, "I420", false},
        {NQDeinterlaceFactory, "BGRx", true},  {NQDeinterlaceFactory, "BGR", false},
        {NQDeinterlaceFactory, "BGRA", false}, {NQDeinterlaceFactory, "xRGB", false},
    };
    for (const Case& c : cases) {
        Ref<GstElement> e(gst_element_factory_make(c.factory, nullptr));
        ASSERT_TRUE(e);
        // Elements made from a factory start with a floating reference; sinking turns it into a
        // normal one held by `e`.
        gst_object_ref_sink(e.get());
        Ref<GstPad> sink(gst_element_get_static_pad(e.get(), "sink"));
        Caps type(gst_caps_from_string(caps(c.format, 640, 480).c_str()));
        // accept-caps answers from the pad's template and state without any data flowing.
        EXPECT_EQ(bool(gst_pad_query_accept_caps(sink.get(), type.get())), c.accepted)
            << c.factory << " " << c.format;
    }
    // Nothing downstream can ask the resizer for anything but 24-bit RGB.
    Harness h = harness(QMVideoResizerFactory);
    gst_harness_set_src_caps_str(h.get(), caps("BGRx", 64, 48).c_str());
    // With BGRx caps on the input, negotiation cannot succeed, so the push returns a flow error
    // rather than OK.
    EXPECT_NE(gst_harness_push(h.get(), frame("BGRx", 64, 48).release()), GST_FLOW_OK);
}

TEST_F(FilterElements, ResizerOffersOneOutputTypeOfTheSetSize) {
    struct Case {
        int width, height; // 0: element defaults
        gsize bufferSize;
    } cases[] = {{0, 0, 768 * 576 * 3}, {350, 240, 1052 * 240}, {640, 480, 640 * 480 * 3}};
    for (const Case& c : cases) {
        Harness h = harness(QMVideoResizerFactory);
        // A zero width leaves the element's own output size in place.
        if (c.width) {
            // The size goes in through the control interface here rather than through the
            // element's properties.
            IQMResize* control = QueryFilterInterface<IQMResize>(elementOf(h));
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->put_Resolution(c.width, c.height), S_OK);
        }
        gst_harness_set_src_caps_str(h.get(), caps("BGR", 640, 480).c_str());
        // The input is 640x480 in every case, so the output size follows only the setting.
        ASSERT_EQ(gst_harness_push(h.get(), frame("BGR", 640, 480).release()), GST_FLOW_OK);
        Buffer out(gst_harness_pull(h.get()));
        ASSERT_TRUE(out);
        Caps outCaps(gst_pad_get_current_caps(h->sinkpad));
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, outCaps.get()));
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGR);
        // With no size set the element puts out 768x576.
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width ? c.width : 768);
        EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height ? c.height : 576);
        EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 25);
        EXPECT_EQ(gst_buffer_get_size(out.get()), c.bufferSize) << c.width << "x" << c.height;
        // The input's duration carries over to the output.
        EXPECT_EQ(GST_BUFFER_DURATION(out.get()), GST_SECOND / 25);
    }
}

TEST_F(FilterElements, ControlInterfacesStoreWhatTheyAreGiven) {
    Harness r = harness(QMVideoResizerFactory);
    IQMResize* resize = QueryFilterInterface<IQMResize>(elementOf(r));
    ASSERT_NE(resize, nullptr);
    // Interfaces are per element: the resizer has no deinterlace control.
    EXPECT_EQ(QueryFilterInterface<INQDeinterlace>(elementOf(r)), nullptr);
    gint mode = 0, top = 0;
    gboolean letterbox = TRUE;
    // Read before any call so the defaults can be checked against what the calls then change.
    g_object_get(elementOf(r), "mode", &mode, "letterbox", &letterbox, nullptr);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(letterbox);
    resize->put_ResizeMode(9, 0x100); // only the low byte of the flag counts
    // The second argument of put_Crop is read back as crop-top.
    resize->put_Crop(1, 2, 3, 4);
    g_object_get(elementOf(r), "mode", &mode, "letterbox", &letterbox, "crop-top", &top, nullptr);
    EXPECT_EQ(mode, 9);
    EXPECT_FALSE(letterbox);
    EXPECT_EQ(top, 2);

    Harness d = harness(NQDeinterlaceFactory);
    INQDeinterlace* deint = QueryFilterInterface<INQDeinterlace>(elementOf(d));
    ASSERT_NE(deint, nullptr);
    // Start values differ from the expected defaults so a property that is not read fails the
    // checks.
    gint threshold = -1, scene = 0, interpolation = -1;
    g_object_get(elementOf(d), "threshold", &threshold, "scene-change-threshold", &scene,
                 "interpolation-mode", &interpolation, nullptr);
    EXPECT_EQ(threshold, 0);
    EXPECT_EQ(scene, 100);
    EXPECT_EQ(interpolation, 0);
    // Set through the interface, read back through the properties.
    deint->put_InterpolationMode(2);
    deint->put_DeinterlaceAll(1);
    gboolean all = FALSE;
    g_object_get(elementOf(d), "interpolation-mode", &interpolation, "deinterlace-all", &all,
                 nullptr);
    EXPECT_EQ(interpolation, 2);
    EXPECT_TRUE(all);
}

// Output buffers come from a pool, so each one is handed out again with what the last
// frame left in it. Scribbling over a returned buffer shows any byte a frame leaves
// unwritten: every buffer must be exactly one frame, its pixels the picture and its row
// padding 0.
TEST_F(FilterElements, OutputBuffersHoldExactlyOneFrameAndNoStaleByte) {
    struct Case {
        const char* factory;
        const char* format;
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {
        {QMVideoResizerFactory, "BGR", 40, 20, 33, 17}, // 1 byte of padding per row
        {QMVideoResizerFactory, "BGR", 8, 8, 33, 1},
        {NQDeinterlaceFactory, "BGRx", 33, 1, 33, 1}, // a single row passes as it is
        {NQDeinterlaceFactory, "BGRx", 5, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.factory) + " " + std::to_string(c.outWidth) + "x" +
                     std::to_string(c.outHeight));
        Harness h = harness(c.factory);
        // Only the resizer has size properties. Letterbox is off because the check below expects
        // every output pixel to keep the input's 0x40.
        if (std::string(c.factory) == QMVideoResizerFactory)
            g_object_set(elementOf(h), "output-width", c.outWidth, "output-height", c.outHeight,
                         "letterbox", FALSE, "mode", 1, nullptr);
        gst_harness_set_src_caps_str(h.get(), caps(c.format, c.inWidth, c.inHeight).c_str());
        // Every byte, padding included, is 0x40, so output padding copied from the input would
        // show as 0x40 instead of 0.
        auto uniform = [&] {
            Buffer in = frame(c.format, c.inWidth, c.inHeight);
            gst_buffer_memset(in.get(), 0, 0x40, gst_buffer_get_size(in.get()));
            return in;
        };
        // Three rounds: the first may get a fresh buffer, later ones can be handed buffers left
        // full of 0xAB.
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(gst_harness_push(h.get(), uniform().release()), GST_FLOW_OK);
            Buffer out(gst_harness_pull(h.get()));
            ASSERT_TRUE(out);
            GstVideoInfo info;
            // The expected output layout, stride included, comes from GStreamer's own calculation
            // rather than by hand.
            gst_video_info_set_format(&info, gst_video_format_from_string(c.format),
                                      guint(c.outWidth), guint(c.outHeight));
            ASSERT_EQ(gst_buffer_get_size(out.get()), info.size);
            const std::vector<guint8> b = bytes(out.get());
            // For BGR 33 wide, used is 99 bytes and stride 100, one padding byte per row; for BGRx
            // 33 wide, used and stride are both 132.
            const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
            const int used = c.outWidth * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
            int wrong = 0;
            // Counts every byte out of place across the rows: picture bytes must be 0x40 and
            // padding bytes 0.
            for (int r = 0; r < c.outHeight; ++r)
                for (int i = 0; i < stride; ++i)
                    wrong += b[std::size_t(r * stride + i)] != (i < used ? 0x40 : 0);
            EXPECT_EQ(wrong, 0) << "round " << round;
            // Back to the pool dirty.
            gst_buffer_memset(out.get(), 0, 0xAB, gst_buffer_get_size(out.get()));
        }
    }
}

// Nearest neighbour from 4 x 4 to 2 x 2 takes columns 0 and 2 of the rows 0 and 2
// counted from the bottom, that is displayed rows 3 and 1.
TEST_F(FilterElements, ResizerFramesFollowTheBottomUpRowCount) {
    Harness h = harness(QMVideoResizerFactory);
    // Letterbox off, so both output rows come from the picture.
    g_object_set(elementOf(h), "output-width", 2, "output-height", 2, "letterbox", FALSE, nullptr);
    gst_harness_set_src_caps_str(h.get(), caps("BGR", 4, 4).c_str());
    // With seed 1 the 48 input bytes run 1 to 48, so every pixel differs from every other and can
    // be matched.
    Buffer in = frame("BGR", 4, 4, 1);
    const std::vector<guint8> src = bytes(in.get());
    ASSERT_EQ(gst_harness_push(h.get(), in.release()), GST_FLOW_OK);
    Buffer out(gst_harness_pull(h.get()));
    const std::vector<guint8> dst = bytes(out.get());
    // Three bytes per BGR pixel; `stride` is the padded row length of the buffer `v`.
    auto pixel = [](const std::vector<guint8>& v, int stride, int row, int col) {
        return std::vector<guint8>(v.begin() + row * stride + 3 * col,
                                   v.begin() + row * stride + 3 * col + 3);
    };
    // Strides: the input's 4 * 3 = 12 is already a multiple of 4, the output's 2 * 3 = 6 pads up
    // to 8.
    EXPECT_EQ(pixel(dst, 8, 1, 0), pixel(src, 12, 3, 0));
    EXPECT_EQ(pixel(dst, 8, 1, 1), pixel(src, 12, 3, 2));
    EXPECT_EQ(pixel(dst, 8, 0, 0), pixel(src, 12, 1, 0));
    EXPECT_EQ(pixel(dst, 8, 0, 1), pixel(src, 12, 1, 2));
}

// Rows alternate dark and bright; the second frame is brighter by `step` in every channel.
// With put_Threshold(5) a change of 15 is still, 16 moves.
TEST_F(FilterElements, DeinterlacerComparesWithThePreviousFrame) {
    struct Case {
        int step;
        bool moves;
    } cases[] = {{15, false}, {16, true}};
    // 8 * 4 = 32 bytes per BGRx row needs no padding, so r * w * 4 is the start of row r.
    const int w = 8, hgt = 6;
    for (const Case& c : cases) {
        Harness h = harness(NQDeinterlaceFactory);
        // The threshold is set before caps or data reach the element.
        QueryFilterInterface<INQDeinterlace>(elementOf(h))->put_Threshold(5);
        const std::string type = caps("BGRx", w, hgt);
        gst_harness_set_src_caps_str(h.get(), type.c_str());
        std::vector<Buffer> outs;
        for (int f = 0; f < 2; ++f) {
            Buffer in = frame("BGRx", w, hgt);
            GstMapInfo map;
            gst_buffer_map(in.get(), &map, GST_MAP_WRITE);
            for (int r = 0; r < hgt; ++r)
                std::memset(map.data + r * w * 4, (r & 1 ? 0x80 : 0x20) + f * c.step, w * 4);
            gst_buffer_unmap(in.get(), &map);
            ASSERT_EQ(gst_harness_push(h.get(), in.release()), GST_FLOW_OK);
            outs.emplace_back(gst_harness_pull(h.get()));
        }
        Caps outCaps(gst_pad_get_current_caps(h->sinkpad));
        Caps inCaps(gst_caps_from_string(type.c_str()));
        // The deinterlacer changes neither format nor size.
        EXPECT_TRUE(gst_caps_is_equal(outCaps.get(), inCaps.get()));
        // The first frame is its own predecessor: nothing moves, nothing changes.
        const std::vector<guint8> first = bytes(outs[0].get());
        // 2 * w * 4 is the first byte of row 2, a dark row.
        EXPECT_EQ(first[2 * w * 4], 0x20);
        const std::vector<guint8> second = bytes(outs[1].get());
        // A still dark row keeps 0x20 + step; any other value there means the element treated it
        // as moving.
        EXPECT_EQ(second[2 * w * 4] != 0x20 + c.step, c.moves) << "step " << c.step;
    }
}

// The threads setting reads back as set (0, one per core, by default) and changes no byte
// of what either element puts out.
TEST_F(FilterElements, ThreadsChangeNoOutputByte) {
    struct Case {
        const char* factory;
        const char* format;
        const char* settings;
    } cases[] = {
        {QMVideoResizerFactory, "BGR", "mode=2"},
        {QMVideoResizerFactory, "BGR", "mode=4"},
        {QMVideoResizerFactory, "BGR", "mode=5"},
        {NQDeinterlaceFactory, "BGRx", "denoise=true"},
        {NQDeinterlaceFactory, "BGRx", "interpolation-mode=2"},
    };
    const int w = 800, hgt = 600;
    for (const Case& c : cases) {
        std::vector<std::vector<guint8>> outputs;
        // Each thread count gets a fresh element, so both runs start from the same state.
        for (int threads : {1, 3}) {
            Harness h = harness(c.factory);
            // -1 so a read that does not happen fails the check.
            int fallback = -1;
            g_object_get(elementOf(h), "threads", &fallback, nullptr);
            EXPECT_EQ(fallback, 0) << c.factory;
            // Set from a string, parsed the same way gst-launch parses property values.
            gst_util_set_object_arg(G_OBJECT(elementOf(h)), "threads",
                                    std::to_string(threads).c_str());
            const std::string s = c.settings;
            // A setting splits at '=' into property and value: "mode=2" sets "mode" from "2".
            const auto eq = s.find('=');
            gst_util_set_object_arg(G_OBJECT(elementOf(h)), s.substr(0, eq).c_str(),
                                    s.substr(eq + 1).c_str());
            if (std::string(c.factory) == QMVideoResizerFactory)
                g_object_set(elementOf(h), "output-width", 1280, "output-height", 720, "letterbox",
                             FALSE, nullptr);
            gst_harness_set_src_caps_str(h.get(), caps(c.format, w, hgt).c_str());
            std::vector<guint8> all;
            for (int f = 0; f < 2; ++f) {
                Buffer in = frame(c.format, w, hgt);
                if (f == 1) { // patches of the second frame move, specks among them
                    GstMapInfo map;
                    gst_buffer_map(in.get(), &map, GST_MAP_WRITE);
                    // Flips bit 0x40 in every third run of 1000 bytes and in every 997th byte:
                    // bytes 0 to 999 and 3000 to 3999 change, and so do specks such as 1994 and
                    // 4985.
                    for (gsize i = 0; i < map.size; ++i)
                        if ((i / 1000) % 3 == 0 || i % 997 == 0)
                            map.data[i] = guint8(map.data[i] ^ 0x40);
                    gst_buffer_unmap(in.get(), &map);
                }
                ASSERT_EQ(gst_harness_push(h.get(), in.release()), GST_FLOW_OK);
                Buffer out(gst_harness_pull(h.get()));
                const std::vector<guint8> b = bytes(out.get());
                // Both frames' output goes into one vector, so the frame that follows the changes
                // is compared too.
                all.insert(all.end(), b.begin(), b.end());
            }
            int got = 0;
            g_object_get(elementOf(h), "threads", &got, nullptr);
            EXPECT_EQ(got, threads);
            outputs.push_back(std::move(all));
        }
        // The two thread counts must give the same bytes for both frames.
        EXPECT_TRUE(outputs[0] == outputs[1]) << c.factory << " " << c.settings;
    }
}

TEST_F(FilterElements, BothElementsRunInARealPipeline) {
    GError* error = nullptr;
    // The ball pattern moves between frames. The deinterlacer takes BGRx, and videoconvert turns
    // it into BGR, the only input the resizer takes.
    Ref<GstElement> pipeline(gst_parse_launch(
        "videotestsrc num-buffers=12 pattern=ball ! video/x-raw,format=BGRx,width=320,height=240 "
        "! nqdeinterlace interpolation-mode=2 differencing-mode=2 denoise=true ! videoconvert "
        "! video/x-raw,format=BGR ! qmvideoresizer mode=2 output-width=350 output-height=240 "
        "crop-left=4 crop-top=6 ! videoconvert ! fakesink name=sink",
        &error));
    // The parse error's message is printed if the launch fails.
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    Ref<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Waits at most 10 seconds for whichever comes first, EOS or an error.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus.get(), 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(msg, nullptr);
    // An error message here instead of EOS fails the test.
    EXPECT_EQ(GST_MESSAGE_TYPE(msg), GST_MESSAGE_EOS);
    gst_message_unref(msg);
    // The pipeline goes back to NULL before the Ref releases it, since GStreamer elements must be
    // in NULL state when they are disposed.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

} // namespace
