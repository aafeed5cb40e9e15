// The screen source on a real X server: what it reads, the pointer, negotiation, the frame
// grid, changes while it runs, stopping, and errors, each through a real pipeline.
#include "PluginTest.h"
#include "qm_filters_api.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using plugin_test::Ref;

// Deleters that let std::unique_ptr unref a GStreamer sample or message when a test scope ends.
struct SampleUnref {
    void operator()(GstSample* s) const { gst_sample_unref(s); }
};
using Sample = std::unique_ptr<GstSample, SampleUnref>;
struct MessageUnref {
    void operator()(GstMessage* m) const { gst_message_unref(m); }
};
using Message = std::unique_ptr<GstMessage, MessageUnref>;
// Closes an xcb connection when its owning pointer goes.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

constexpr GstClockTime kWait = 10 * GST_SECOND; // a bound against hangs, not a speed

// Paints on an X screen and moves its pointer, returning once the server has done so.
class XDisplay {
public:
    // xcb_connect writes the number of the screen the display name picks into n, and the loop
    // steps the roots iterator that many times so screen_ is that screen. An empty name passes
    // nullptr, which makes xcb use the DISPLAY environment variable.
    explicit XDisplay(const std::string& name = {}) {
        int n = 0;
        conn_.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), &n));
        // A failed connection is still disconnected; resetting leaves conn_ null, which ok()
        // reports as false, so callers must check ok() before any other call.
        if (xcb_connection_has_error(conn_.get())) {
            conn_.reset();
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
        for (; n > 0; --n)
            xcb_screen_next(&it);
        screen_ = it.data;
    }
    bool ok() const { return bool(conn_); }
    // Asks the server whether MIT-SHM is present, so the private-server test can prove its server
    // lacks it.
    bool hasShm() const { return xcb_get_extension_data(conn_.get(), &xcb_shm_id)->present; }

    // Fills the half-open area [left, right) x [top, bottom) on the root window; the pixel value
    // is taken as 0xRRGGBB, which is how Frame::expected reads it back. A throwaway graphics
    // context carries the foreground colour.
    void fill(int left, int top, int right, int bottom, std::uint32_t rgb) {
        const xcb_gcontext_t gc = xcb_generate_id(conn_.get());
        xcb_create_gc(conn_.get(), gc, screen_->root, XCB_GC_FOREGROUND, &rgb);
        // Coordinates are narrowed to X's 16-bit fields, so right must not be below left nor
        // bottom below top.
        const xcb_rectangle_t r{std::int16_t(left), std::int16_t(top), std::uint16_t(right - left),
                                std::uint16_t(bottom - top)};
        xcb_poly_fill_rectangle(conn_.get(), screen_->root, gc, 1, &r);
        xcb_free_gc(conn_.get(), gc);
        sync();
    }
    // Moves the pointer to absolute root coordinates; XCB_NONE as source window means no source
    // check.
    void warp(int x, int y) {
        xcb_warp_pointer(conn_.get(), XCB_NONE, screen_->root, 0, 0, 0, 0, std::int16_t(x),
                         std::int16_t(y));
        sync();
    }

private:
    // A round trip: the GetInputFocus reply can only arrive after the server has handled every
    // request sent before it, so drawing and pointer moves are done when fill and warp return. The
    // reply itself is unused and freed.
    void sync() {
        std::free(
            xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    }
    // Null when the connection failed.
    std::unique_ptr<xcb_connection_t, Disconnect> conn_;
    xcb_screen_t* screen_ = nullptr;
};

// A display number counts as taken if either the X socket or the lock file for it exists.
bool displayExists(int n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    return access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0;
}

// Returns the first free display name from `from` over the next 100 numbers, e.g. ":150"; if all
// are taken it falls back to ":0".
std::string unusedDisplay(int from) {
    for (int n = from; n < from + 100; ++n)
        if (!displayExists(n))
            return ":" + std::to_string(n);
    return ":0";
}

// An X server of the test's own, so it can lack MIT-SHM and be killed mid-run.
class PrivateXServer {
public:
    // Up to five attempts, each searching from a new starting number (150, 170, 190, ...), so
    // losing a number to another process moves on to fresh ones. A failed spawn returns at once
    // with pid_ 0, which running() reports.
    PrivateXServer() {
        for (int attempt = 0; attempt < 5 && !pid_; ++attempt) {
            name_ = unusedDisplay(150 + 20 * attempt);
            // -noreset: Xvfb would otherwise start over each time its last client leaves,
            // refusing connections for a moment.
            const char* argv[] = {"Xvfb",       name_.c_str(), "-screen", "0",
                                  "320x240x24", "-nolisten",   "tcp",     "-noreset",
                                  "-extension", "MIT-SHM",     nullptr};
            // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this process to reap, so waitpid
            // below can see it exit and stop() can wait for it.
            if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                           G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                               nullptr, nullptr, &pid_, nullptr))
                return;
            // Polls up to 200 times 50 ms, about ten seconds, until a client can connect; each
            // probe connection closes again at once.
            for (int i = 0; i < 200; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) { // lost a race for the number
                    pid_ = 0;
                    break;
                }
                if (XDisplay(name_).ok())
                    return;
                g_usleep(50000);
            }
            // Never became reachable: kill it and try again from the next starting number.
            stop();
        }
    }
    ~PrivateXServer() { stop(); }
    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    // SIGTERM then a blocking waitpid, so the server is gone when stop returns; resetting pid_
    // makes later calls, including the destructor's, do nothing.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    std::string name_;
    GPid pid_ = 0;
};

// A running "qmscreencapture ! appsink" pipeline.
class Capture {
public:
    // Builds the pipeline from a launch string so source properties and sink settings go in as
    // text, e.g. source "left=0 top=0 right=64 bottom=48" and sink "sync=false"; sync=false lets
    // the sink hand frames over without waiting for their timestamps on the clock.
    explicit Capture(const std::string& source, const std::string& sink = "sync=false") {
        GError* error = nullptr;
        pipeline_.reset(gst_parse_launch(
            ("qmscreencapture name=src " + source + " ! appsink name=sink " + sink).c_str(),
            &error));
        if (error) { // a missing element still leaves a pipeline of the rest
            g_error_free(error);
            pipeline_.reset();
        }
        // Both elements are looked up by the names given in the launch string so tests can set
        // properties and add probes on them; ok() fails if either is missing.
        if (pipeline_) {
            src_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
            sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
        }
    }
    // Going to NULL before the references drop ends the streaming thread; abandon() empties
    // pipeline_ so this step is skipped.
    ~Capture() {
        if (pipeline_)
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
    bool ok() const { return src_ && sink_; }
    GstElement* pipeline() const { return pipeline_.get(); }
    GstElement* src() const { return src_.get(); }
    GstElement* sink() const { return sink_.get(); }
    IQMScreenCapture* control() const { return QueryFilterInterface<IQMScreenCapture>(src()); }

    // Returns once the pipeline is playing, so the next state change meets a settled one.
    bool play() { return settle(GST_STATE_PLAYING); }
    // False if the state change fails outright or while the pipeline settles; the settling wait is
    // bounded by kWait.
    bool settle(GstState state) {
        return gst_element_set_state(pipeline(), state) != GST_STATE_CHANGE_FAILURE &&
               gst_element_get_state(pipeline(), nullptr, nullptr, kWait) !=
                   GST_STATE_CHANGE_FAILURE;
    }
    // Null if no sample arrived within kWait or the sink reached end of stream.
    Sample pull() { return Sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink()), kWait)); }
    // Pops the first bus message of the given types posted within kWait, dropping the others
    // before it; null on timeout.
    Message waitFor(GstMessageType types) {
        Ref<GstBus> bus(gst_element_get_bus(pipeline()));
        return Message(gst_bus_timed_pop_filtered(bus.get(), kWait, types));
    }
    // Drops the pipeline without stopping it, for when stopping is what hangs.
    void abandon() {
        // release() gives up ownership without unreffing, so nothing here touches the pipeline the
        // stopping thread still uses; these references are never dropped.
        src_.release();
        sink_.release();
        pipeline_.release();
    }

private:
    Ref<GstElement> pipeline_;
    Ref<GstElement> src_;
    Ref<GstElement> sink_;
};

// Source properties for a capture area in screen coordinates, e.g. rectProps(0, 0, 64, 48) reads a
// 64x48 frame from the top-left corner.
std::string rectProps(int left, int top, int right, int bottom) {
    return "left=" + std::to_string(left) + " top=" + std::to_string(top) +
           " right=" + std::to_string(right) + " bottom=" + std::to_string(bottom);
}

using Triple = std::array<int, 3>;

// One mapped frame; samples read as R, G, B or as Y, U, V, whichever the format holds.
class Frame {
public:
    // Maps only when the sample exists and its caps parse as video; otherwise mapped_ stays false,
    // ok() fails and at() must not be called.
    explicit Frame(Sample s) : sample_(std::move(s)) {
        if (sample_ && gst_video_info_from_caps(&info_, gst_sample_get_caps(sample_.get())))
            mapped_ = gst_video_frame_map(&frame_, &info_, gst_sample_get_buffer(sample_.get()),
                                          GST_MAP_READ);
    }
    ~Frame() {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ok() const { return mapped_; }
    const GstVideoInfo& info() const { return info_; }
    GstBuffer* buffer() const { return gst_sample_get_buffer(sample_.get()); }
    std::string format() const { return gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info_)); }

    // Reads pixel (x, y) from the mapped planes, row by stride. BGRx and BGR store blue first, so
    // bytes are reversed to R, G, B. I420 has quarter-size U and V planes read at (x/2, y/2); NV12
    // interleaves U and V in one half-height plane, so x = 5 reads bytes 4 and 5. Other formats
    // give -1s; coordinates are not range-checked.
    Triple at(int x, int y) const {
        auto plane = [&](int p, int row) {
            return static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, p)) +
                   row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, p);
        };
        switch (GST_VIDEO_INFO_FORMAT(&info_)) {
        case GST_VIDEO_FORMAT_BGRx: {
            const guint8* px = plane(0, y) + 4 * x;
            return {px[2], px[1], px[0]};
        }
        case GST_VIDEO_FORMAT_BGR: {
            const guint8* px = plane(0, y) + 3 * x;
            return {px[2], px[1], px[0]};
        }
        case GST_VIDEO_FORMAT_I420:
            return {plane(0, y)[x], plane(1, y / 2)[x / 2], plane(2, y / 2)[x / 2]};
        case GST_VIDEO_FORMAT_NV12:
            return {plane(0, y)[x], plane(1, y / 2)[x / 2 * 2], plane(1, y / 2)[x / 2 * 2 + 1]};
        default:
            return {-1, -1, -1};
        }
    }

    // What an RGB colour must read as in this frame's format and colorimetry.
    Triple expected(std::uint32_t rgb) const {
        // Splits 0xRRGGBB into its three bytes; RGB formats expect them as they are.
        const int R = int(rgb >> 16) & 0xFF, G = int(rgb >> 8) & 0xFF, B = int(rgb) & 0xFF;
        if (!GST_VIDEO_INFO_IS_YUV(&info_))
            return {R, G, B};
        gdouble kr = 0, kb = 0;
        // Kr and Kb come from the frame's own colour matrix, so the expectation follows whatever
        // colorimetry was negotiated.
        gst_video_color_matrix_get_Kr_Kb(info_.colorimetry.matrix, &kr, &kb);
        const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
        // Luma and colour-difference values on a 0..1 scale; Cb and Cr fall in -0.5..0.5.
        const double luma = kr * r + (1 - kr - kb) * g + kb * b;
        const double cb = (b - luma) / (2 * (1 - kb)), cr = (r - luma) / (2 * (1 - kr));
        // Full range scales to 0..255 with chroma centred on 128; limited range puts luma in
        // 16..235 and chroma in 16..240. White gives luma 1 and zero chroma, so 235, 128, 128
        // limited or 255, 128, 128 full.
        const bool full = info_.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
        return {int(std::lround(full ? 255 * luma : 16 + 219 * luma)),
                int(std::lround(128 + (full ? 255 : 224) * cb)),
                int(std::lround(128 + (full ? 255 : 224) * cr))};
    }

    // RGB exactly; YUV within rounding of the matrix.
    bool shows(int x, int y, std::uint32_t rgb) const {
        const Triple got = at(x, y), want = expected(rgb);
        // Two steps allow for rounding in the conversion; RGB must match exactly.
        const int tolerance = GST_VIDEO_INFO_IS_YUV(&info_) ? 2 : 0;
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > tolerance)
                return false;
        return true;
    }
    // Message text for a failed check, in the form "BGRx at 10,10 reads 0 0 0".
    std::string describe(int x, int y) const {
        const Triple v = at(x, y);
        return format() + " at " + std::to_string(x) + "," + std::to_string(y) + " reads " +
               std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
    }

private:
    Sample sample_;
    GstVideoInfo info_{};
    GstVideoFrame frame_{};
    bool mapped_ = false;
};

// Fixture for the screen-source tests: one connection to the shared X display, opened once for the
// suite and reached through x.
class ScreenCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_test::StartGStreamerWithOurPlugins();
        // Held for the whole suite: an X server whose last client leaves starts over, and a
        // connection made meanwhile is refused.
        display = std::make_unique<XDisplay>();
    }
    static void TearDownTestSuite() { display.reset(); }
    // Fails the test with a hint when the shared display could not be opened, before anything
    // draws on it.
    void SetUp() override {
        ASSERT_TRUE(display->ok()) << "no X display: run the tests through scripts/test-env.sh";
        x.warp(0, 0); // the pointer stays out of the pictures unless a test moves it
    }
    static std::unique_ptr<XDisplay> display;
    // Per-test alias for the suite's display.
    XDisplay& x = *display;
};
std::unique_ptr<XDisplay> ScreenCapture::display;

// The four formats tested; the format-order test expects the source to prefer them in this order.
constexpr const char* kAllFormats[] = {"BGRx", "BGR", "I420", "NV12"};

TEST_F(ScreenCapture, RegisteredAndReachedThroughItsClassIdentifier) {
    Ref<GstElementFactory> f(gst_element_factory_find(QMScreenCaptureFactory));
    ASSERT_TRUE(f);
    // Rank NONE: autoplugging does not pick the source, so it is made by factory name only.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f.get())), guint(GST_RANK_NONE));
    EXPECT_STREQ(gst_element_factory_get_metadata(f.get(), GST_ELEMENT_METADATA_LONGNAME),
                 QMScreenCaptureFriendlyName);
    // The class identifier string must map back to the same factory name.
    EXPECT_STREQ(FilterFactoryForClass("{c43217c5-d5b9-4499-8bbf-c393635789fd}"),
                 QMScreenCaptureFactory);
    Ref<GstElement> e(gst_element_factory_make(QMScreenCaptureFactory, nullptr));
    ASSERT_TRUE(e);
    // gst_element_factory_make returns a floating reference; sinking it makes the test the owner.
    gst_object_ref_sink(e.get());
    EXPECT_NE(QueryFilterInterface<IQMScreenCapture>(e.get()), nullptr);
    // The source exposes the capture interface but not the resize one.
    EXPECT_EQ(QueryFilterInterface<IQMResize>(e.get()), nullptr);
    EXPECT_TRUE(gst_base_src_is_live(GST_BASE_SRC(e.get())));
}

// Reads the display size through both the interface and properties before any state change. The
// shared display must be 1280x1024, a size the edge cases in the next test rely on; a name with no
// server behind it must fail the call and leave both properties 0.
TEST_F(ScreenCapture, DisplaySizeIsKnownBeforeStarting) {
    struct Case {
        std::string display;
        bool opens;
    } cases[] = {{"", true}, {unusedDisplay(300), false}};
    for (const Case& c : cases) {
        Ref<GstElement> e(gst_element_factory_make(QMScreenCaptureFactory, nullptr));
        gst_object_ref_sink(e.get());
        if (!c.display.empty())
            g_object_set(e.get(), "display", c.display.c_str(), nullptr);
        IQMScreenCapture* control = QueryFilterInterface<IQMScreenCapture>(e.get());
        std::int32_t w = -1, h = -1;
        const HRESULT hr = control->get_DisplaySize(&w, &h);
        gint pw = -1, ph = -1;
        g_object_get(e.get(), "display-width", &pw, "display-height", &ph, nullptr);
        if (c.opens) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(w, 1280);
            EXPECT_EQ(h, 1024);
            EXPECT_EQ(pw, 1280);
            EXPECT_EQ(ph, 1024);
        } else {
            EXPECT_NE(hr, S_OK) << c.display;
            EXPECT_EQ(pw, 0);
            EXPECT_EQ(ph, 0);
        }
        // A null output pointer is refused whether or not the display opens.
        EXPECT_NE(control->get_DisplaySize(nullptr, &h), S_OK);
    }
}

// Each case paints a colour of its own, so a stale picture cannot pass for a new one.
TEST_F(ScreenCapture, ReadsTheRectangleInEveryFormatWithBlackOffTheScreen) {
    // A frame coordinate to check and whether it lands on the screen; off-screen points must read
    // black.
    struct Point {
        int x, y;
        bool onScreen;
    };
    // A capture area in screen coordinates, the painted area, the frame size expected and points
    // to check. For "past the right and bottom edges", 1200..1360 x 960..1080 on a 1280x1024
    // screen leaves frame columns 0..79 and rows 0..63 on it: (76, 60) is screen 1276, 1020, while
    // (84, 20) is x 1284, off it. An area under one pixel wide, 500..500, captures the whole
    // screen.
    struct Case {
        const char* what;
        int left, top, right, bottom;
        int paintLeft, paintTop, paintRight, paintBottom;
        int width, height;
        std::vector<Point> points;
    } cases[] = {
        {"inside",
         200,
         150,
         360,
         270,
         180,
         130,
         380,
         290,
         160,
         120,
         {{0, 0, true}, {10, 10, true}, {150, 100, true}, {159, 119, true}}},
        {"past the right and bottom edges",
         1200,
         960,
         1360,
         1080,
         1100,
         900,
         1280,
         1024,
         160,
         120,
         {{20, 20, true}, {76, 60, true}, {84, 20, false}, {20, 68, false}, {120, 100, false}}},
        {"past the left and top edges",
         -60,
         -40,
         100,
         80,
         0,
         0,
         200,
         200,
         160,
         120,
         {{10, 10, false}, {100, 80, true}, {64, 44, true}, {10, 100, false}, {100, 10, false}}},
        {"entirely off the screen",
         1300,
         0,
         1460,
         120,
         1100,
         0,
         1280,
         200,
         160,
         120,
         {{0, 0, false}, {10, 10, false}, {150, 100, false}}},
        {"under one pixel: the whole screen",
         500,
         500,
         500,
         600,
         600,
         400,
         700,
         500,
         1280,
         1024,
         {{650, 450, true}, {604, 404, true}, {694, 494, true}}},
    };
    std::uint32_t colour = 0x3060C0;
    for (const Case& c : cases) {
        for (const char* format : kAllFormats) {
            // Steps the colour with a multiply-add masked to 24 bits before each paint, so each
            // case and format paints a new value.
            colour = (colour * 2654435761u + 0x1234567u) & 0xFFFFFF;
            x.fill(c.paintLeft, c.paintTop, c.paintRight, c.paintBottom, colour);
            // cursor=false keeps the pointer out; the sink caps force one format, so every format
            // is tried for each case.
            Capture cap(rectProps(c.left, c.top, c.right, c.bottom) + " cursor=false",
                        std::string("sync=false caps=video/x-raw,format=") + format);
            ASSERT_TRUE(cap.ok());
            ASSERT_TRUE(cap.play()) << c.what;
            Frame f(cap.pull());
            ASSERT_TRUE(f.ok()) << c.what << " " << format;
            EXPECT_EQ(f.format(), format);
            EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&f.info()), c.width) << c.what;
            EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&f.info()), c.height) << c.what;
            EXPECT_NE(f.buffer()->pool, nullptr) << "frames come from a buffer pool";
            // Off-screen points compare against 0, black, which in YUV formats means the matrix's
            // black, e.g. 16, 128, 128 in limited range.
            for (const Point& p : c.points)
                EXPECT_TRUE(f.shows(p.x, p.y, p.onScreen ? colour : 0))
                    << c.what << ": " << f.describe(p.x, p.y) << ", painted "
                    << (p.onScreen ? colour : 0);
        }
    }
}

// Downstream answers its caps query in an order of its own; the source still picks by ours.
GstPadProbeReturn answerCaps(GstPad*, GstPadProbeInfo* info, gpointer text) {
    // Only caps queries are answered here; other queries pass on to the sink.
    GstQuery* q = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(q) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* filter = nullptr;
    gst_query_parse_caps(q, &filter);
    GstCaps* mine = gst_caps_from_string(static_cast<const char*>(text));
    // INTERSECT_FIRST keeps the order of mine, the downstream list, so the reply lists formats in
    // downstream's preference rather than the filter's; with no filter the list is returned whole.
    GstCaps* result = filter ? gst_caps_intersect_full(mine, filter, GST_CAPS_INTERSECT_FIRST)
                             : gst_caps_ref(mine);
    // The query keeps its own reference to result, so both local references are dropped.
    gst_query_set_caps_result(q, result);
    gst_caps_unref(result);
    gst_caps_unref(mine);
    // HANDLED marks the query answered, so the sink's own caps handling does not run.
    return GST_PAD_PROBE_HANDLED;
}

// Expected picks follow BGRx, BGR, I420, NV12 whatever order downstream lists: NV12;I420 gives
// I420, and NV12;I420;BGR gives BGR.
TEST_F(ScreenCapture, PicksTheFirstFormatDownstreamTakesInItsOwnOrder) {
    struct Case {
        const char* downstream; // nullptr: anything
        const char* picked;
    } cases[] = {
        {nullptr, "BGRx"},
        {"video/x-raw,format=NV12; video/x-raw,format=I420", "I420"},
        {"video/x-raw,format=NV12; video/x-raw,format=I420; video/x-raw,format=BGR", "BGR"},
        {"video/x-raw,format=I420; video/x-raw,format=BGRx", "BGRx"},
        {"video/x-raw,format=NV12", "NV12"},
    };
    for (const Case& c : cases) {
        Capture cap(rectProps(0, 0, 64, 48));
        ASSERT_TRUE(cap.ok());
        // The caps property restricts what the sink accepts, while the probe sets the order of the
        // caps reply; the probe data is a string literal, so it outlives the pipeline.
        if (c.downstream) {
            GstCaps* accepted = gst_caps_from_string(c.downstream);
            g_object_set(cap.sink(), "caps", accepted, nullptr);
            gst_caps_unref(accepted);
            Ref<GstPad> pad(gst_element_get_static_pad(cap.sink(), "sink"));
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerCaps,
                              const_cast<char*>(c.downstream), nullptr);
        }
        ASSERT_TRUE(cap.play());
        Frame f(cap.pull());
        ASSERT_TRUE(f.ok()) << (c.downstream ? c.downstream : "ANY");
        EXPECT_EQ(f.format(), c.picked) << (c.downstream ? c.downstream : "ANY");
    }
}

// Pixels near the pointer that are not the painted colour.
int marked(const Frame& f, int cx, int cy, std::uint32_t colour) {
    // Scans the 40x40 box from cx-20, cy-20 to cx+19, cy+19, which the frame must contain: around
    // 100, 80 in a 200x160 frame that is 80..119 x 60..99.
    int n = 0;
    for (int y = cy - 20; y < cy + 20; ++y)
        for (int x = cx - 20; x < cx + 20; ++x)
            n += !f.shows(x, y, colour);
    return n;
}

TEST_F(ScreenCapture, DrawsThePointerOnlyWhenAskedAndSwitchesWhileRunning) {
    const std::uint32_t colour = 0x2E8B57;
    // The painted area is also the capture area, so any pixel not of that colour comes from the
    // pointer.
    x.fill(400, 300, 600, 460, colour);
    x.warp(500, 380); // frame pixel 100, 80
    const std::string where = rectProps(400, 300, 600, 460);
    // A one-slot sink that drops older frames, so each pull sees a recent frame and a changed
    // setting shows up within a few pulls.
    const std::string latest = "sync=false max-buffers=1 drop=true caps=video/x-raw,format=BGRx";

    for (bool on : {false, true}) {
        Capture cap(where + (on ? " cursor=true" : " cursor=false"), latest);
        ASSERT_TRUE(cap.ok());
        ASSERT_TRUE(cap.play());
        Frame f(cap.pull());
        ASSERT_TRUE(f.ok());
        // More than 20 differing pixels counts as a pointer drawn; with drawing off not one may
        // differ.
        if (on)
            EXPECT_GT(marked(f, 100, 80, colour), 20) << "no pointer drawn";
        else
            EXPECT_EQ(marked(f, 100, 80, colour), 0) << "pointer drawn though not asked";
        // Away from the pointer the painted colour must read exactly either way.
        EXPECT_TRUE(f.shows(10, 10, colour)) << f.describe(10, 10);
    }

    Capture cap(where + " cursor=true", latest);
    ASSERT_TRUE(cap.ok());
    ASSERT_TRUE(cap.play());
    // Toggles drawing off, on and off again on one running pipeline.
    for (std::int32_t grab : {0, 1, 0}) {
        ASSERT_EQ(cap.control()->put_GrabMouseCursor(grab), S_OK);
        bool switched = false;
        // Frames in flight can predate the change, so up to 30 pulls are allowed for it to show.
        for (int i = 0; i < 30 && !switched; ++i) {
            Frame f(cap.pull());
            ASSERT_TRUE(f.ok());
            switched = (marked(f, 100, 80, colour) > 0) == bool(grab);
        }
        EXPECT_TRUE(switched) << "put_GrabMouseCursor(" << grab << ") did not reach the frames";
        // Starts opposite to the expected value so a get that writes nothing fails the check.
        gboolean prop = !grab;
        g_object_get(cap.src(), "cursor", &prop, nullptr);
        EXPECT_EQ(bool(prop), bool(grab));
    }
}

TEST_F(ScreenCapture, CapsAndLatencyCarryTheExactFrameRate) {
    struct Case {
        double fps;
        bool throughInterface;
        int num, den;
    } cases[] = {
        {30.0, false, 30, 1},
        {29.97, true, 30000, 1001},
        {59.94, false, 60000, 1001},
        {15.0, true, 15, 1},
    };
    // Half the cases set the rate through the property and half through the interface; both must
    // yield the exact caps fraction, e.g. 29.97 as 30000/1001.
    for (const Case& c : cases) {
        Capture cap(rectProps(0, 0, 32, 32));
        ASSERT_TRUE(cap.ok());
        if (c.throughInterface)
            ASSERT_EQ(cap.control()->put_FrameRate(c.fps), S_OK);
        else
            g_object_set(cap.src(), "framerate", c.fps, nullptr);
        ASSERT_TRUE(cap.play());
        Frame f(cap.pull());
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&f.info()), c.num) << c.fps;
        EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&f.info()), c.den) << c.fps;
        // Live, one frame late: the frame read at the start of its slot stands for all of it.
        GstQuery* q = gst_query_new_latency();
        ASSERT_TRUE(gst_element_query(cap.src(), q));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        gst_query_unref(q);
        EXPECT_TRUE(live);
        EXPECT_EQ(min, gst_util_uint64_scale_int(GST_SECOND, c.den, c.num)) << c.fps;
    }
    // Rates outside the property's range are refused and change nothing.
    Capture cap(rectProps(0, 0, 32, 32));
    ASSERT_TRUE(cap.ok());
    for (double bad : {0.0, -30.0, 1000.0})
        EXPECT_NE(cap.control()->put_FrameRate(bad), S_OK) << bad;
    gdouble fps = 0;
    g_object_get(cap.src(), "framerate", &fps, nullptr);
    EXPECT_EQ(fps, 30.0);
}

// What the source pushed, seen in its own streaming thread.
struct PushLog {
    // Timestamp, duration, slot offset and the element's counters as seen at one push.
    struct Entry {
        GstClockTime pts, duration;
        guint64 offset, produced, dropped;
    };
    // Guards entries; done is signalled after every push so the test can wait for wanted entries.
    std::mutex lock;
    std::condition_variable done;
    std::vector<Entry> entries;
    std::size_t wanted = 0;
    std::size_t stallAfter = 0; // the streaming thread sleeps after pushing this many
};

// Buffer probe on the source pad, run in the streaming thread. It reads the counters from the
// pad's element at the moment of the push, logs up to wanted entries, and after the stallAfter-th
// entry sleeps 200 ms, holding back the next frame. The log stops growing at wanted, so with
// stallAfter below wanted the stall happens once.
GstPadProbeReturn logPush(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* log = static_cast<PushLog*>(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    guint64 produced = 0, dropped = 0;
    g_object_get(GST_PAD_PARENT(pad), "frames-produced", &produced, "frames-dropped", &dropped,
                 nullptr);
    bool stall = false;
    {
        std::lock_guard guard(log->lock);
        if (log->entries.size() < log->wanted)
            log->entries.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b),
                                    produced, dropped});
        stall = log->entries.size() == log->stallAfter;
    }
    log->done.notify_all();
    // Sleeping outside the lock leaves the test's wait free to run while the streaming thread
    // stalls.
    if (stall)
        g_usleep(200 * 1000);
    return GST_PAD_PROBE_OK;
}

TEST_F(ScreenCapture, TimestampsStayOnTheFrameGridAndSkipSlotsAfterAStall) {
    struct Case {
        double fps;
        guint64 num, den;
    } cases[] = {{30.0, 30, 1}, {29.97, 30000, 1001}};
    for (const Case& c : cases) {
        PushLog log;
        log.wanted = 30;
        log.stallAfter = 10;
        // The rate goes in as decimal text from std::to_string, e.g. "29.970000".
        Capture cap(rectProps(0, 0, 64, 48) + " framerate=" + std::to_string(c.fps));
        ASSERT_TRUE(cap.ok());
        Ref<GstPad> pad(gst_element_get_static_pad(cap.src(), "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, logPush, &log, nullptr);
        ASSERT_TRUE(cap.play());
        {
            std::unique_lock guard(log.lock);
            // 30 s bounds a wait for 30 frames at about 30 a second plus the stall.
            ASSERT_TRUE(log.done.wait_for(guard, std::chrono::seconds(30),
                                          [&] { return log.entries.size() >= log.wanted; }));
        }
        // Stops the streaming thread before the log is read without the lock, so no probe writes
        // to it meanwhile.
        gst_element_set_state(cap.pipeline(), GST_STATE_NULL);

        // Start of slot n from the exact fraction, not by adding durations: at 29.97 slot 3 starts
        // at 3 x 1001 / 30000 s = 100.1 ms.
        auto slotTime = [&](guint64 n) {
            return gst_util_uint64_scale(n, GST_SECOND * c.den, c.num);
        };
        guint64 gaps = 0, longest = 0;
        for (std::size_t i = 0; i < log.entries.size(); ++i) {
            const PushLog::Entry& e = log.entries[i];
            EXPECT_EQ(e.pts, slotTime(e.offset)) << c.fps << " buffer " << i;
            // Duration is the gap to the next slot's start, so rounding does not build up over the
            // stream.
            EXPECT_EQ(e.duration, slotTime(e.offset + 1) - slotTime(e.offset)) << i;
            // The produced counter includes the frame being pushed, so push i sees i + 1.
            EXPECT_EQ(e.produced, i + 1) << i;
            if (i == 0)
                continue;
            const PushLog::Entry& prev = log.entries[i - 1];
            ASSERT_GT(e.offset, prev.offset) << i;
            // Slots between consecutive pushes that were never pushed: offsets 10 then 16 mean 5
            // skipped.
            const guint64 skipped = e.offset - prev.offset - 1;
            gaps += skipped;
            longest = std::max(longest, skipped);
            // Every slot missing from the stream is counted as dropped, and no other.
            EXPECT_EQ(e.dropped - prev.dropped, skipped) << c.fps << " buffer " << i;
        }
        // 200 ms is six slots; under load the stall only grows.
        EXPECT_GE(longest, 4u) << c.fps;
        // The final counters must be at least what the log accounts for.
        EXPECT_GE(log.entries.back().dropped, gaps);
        std::uint64_t produced = 0, dropped = 0;
        // Counters stay readable after the pipeline went to NULL.
        ASSERT_EQ(cap.control()->get_FrameCounts(&produced, &dropped), S_OK);
        EXPECT_GE(produced, log.entries.size());
        EXPECT_GE(dropped, gaps);
    }
}

TEST_F(ScreenCapture, MovingTheRectangleWhilePlayingChangesWhatIsRead) {
    const std::uint32_t first = 0xB03A2E, second = 0x1F75FE;
    // Two 160x120 areas far apart, each its own colour, so the centre pixel tells which one is
    // being read.
    x.fill(100, 500, 260, 620, first);
    x.fill(700, 500, 860, 620, second);
    Capture cap(rectProps(100, 500, 260, 620) + " cursor=false",
                "sync=false max-buffers=1 drop=true caps=video/x-raw,format=BGRx");
    ASSERT_TRUE(cap.ok());
    ASSERT_TRUE(cap.play());
    // Zero means no frame seen yet; every later PTS must be larger, which fails if moving the area
    // restarted the stream.
    GstClockTime lastPts = 0;
    // Pulls until the centre shows `colour` (or gives up), checking every frame on the way.
    auto reaches = [&](std::uint32_t colour) {
        for (int i = 0; i < 30; ++i) {
            Frame f(cap.pull());
            if (!f.ok())
                return false;
            EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&f.info()), 160);
            EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&f.info()), 120);
            const GstClockTime pts = GST_BUFFER_PTS(f.buffer());
            EXPECT_TRUE(lastPts == 0 || pts > lastPts) << "the stream started again";
            lastPts = pts;
            if (f.shows(80, 60, colour))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(reaches(first));
    // Same size, new place: expected to take effect while running.
    ASSERT_EQ(cap.control()->put_CaptureRect(700, 500, 860, 620), S_OK);
    EXPECT_TRUE(reaches(second)) << "the capture did not move";

    // Another size waits for the next start: the frames stay as they are.
    ASSERT_EQ(cap.control()->put_CaptureRect(100, 500, 200, 600), S_OK);
    // Five pulls at the old size and colour show the 100x100 request is held, not applied.
    for (int i = 0; i < 5; ++i) {
        Frame f(cap.pull());
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&f.info()), 160);
        EXPECT_TRUE(f.shows(80, 60, second)) << f.describe(80, 60);
    }
    // Edge by edge through the properties: it moves once the size matches again.
    g_object_set(cap.src(), "right", 260, "bottom", 620, nullptr);
    EXPECT_TRUE(reaches(first)) << "moving through the properties";
    gint left = -1, right = -1;
    g_object_get(cap.src(), "left", &left, "right", &right, nullptr);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 260);
}

TEST_F(ScreenCapture, PausesAndStopsWithoutHanging) {
    // Frames go on after a pause and after a flush, including frames that wait for their slot.
    struct Interruption {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*run)(Capture&);
    } interruptions[] = {
        {"pause",
         [](Capture& cap) {
             cap.settle(GST_STATE_PAUSED);
             cap.settle(GST_STATE_PLAYING);
         }},
        {"flush",
         [](Capture& cap) {
             gst_element_send_event(cap.src(), gst_event_new_flush_start());
             // flush-stop with TRUE resets running time, so the source must carry on within a
             // fresh segment.
             gst_element_send_event(cap.src(), gst_event_new_flush_stop(TRUE));
         }},
    };
    for (const Interruption& i : interruptions) {
        Capture cap(rectProps(0, 0, 32, 32));
        ASSERT_TRUE(cap.ok());
        ASSERT_TRUE(cap.play());
        ASSERT_TRUE(cap.pull());
        i.run(cap);
        guint64 before = 0, produced = 0;
        g_object_get(cap.src(), "frames-produced", &before, nullptr);
        // Up to 60 pulls for five more frames than counted after the interruption.
        for (int n = 0; n < 60 && produced < before + 5; ++n) {
            ASSERT_TRUE(cap.pull()) << "frames stopped after a " << i.what;
            g_object_get(cap.src(), "frames-produced", &produced, nullptr);
        }
        EXPECT_GE(produced, before + 5) << i.what;
    }
    // One frame per 1000 s: after the first, the source sits in its clock wait.
    auto cap = std::make_unique<Capture>(rectProps(0, 0, 32, 32) + " framerate=0.001");
    ASSERT_TRUE(cap->ok());
    ASSERT_TRUE(cap->play());
    ASSERT_TRUE(cap->pull());
    // A short sleep so the streaming thread is inside its wait for the next slot before stopping
    // begins.
    g_usleep(100 * 1000);
    // The state change runs on a detached thread so a hang shows as a timeout here instead of
    // blocking the test; the flag and its lock are shared_ptr-owned so the thread can finish after
    // the test returns.
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto stopped = std::make_shared<bool>(false);
    // A raw pointer: the Capture keeps the pipeline alive while the thread runs, and abandon()
    // leaves it alive if the wait times out.
    GstElement* pipeline = cap->pipeline();
    std::thread([pipeline, state, stopped] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        std::lock_guard guard(state->first);
        *stopped = true;
        state->second.notify_all();
    }).detach();
    std::unique_lock guard(state->first);
    const bool done =
        state->second.wait_for(guard, std::chrono::seconds(20), [&] { return *stopped; });
    EXPECT_TRUE(done) << "PLAYING to NULL hangs in the clock wait";
    if (!done)
        cap->abandon(); // the thread above still holds it
}

TEST_F(ScreenCapture, AMissingDisplayIsAResourceError) {
    // A free display number, so connecting must fail.
    const std::string missing = unusedDisplay(300);
    Capture cap("display=" + missing);
    ASSERT_TRUE(cap.ok());
    // Going to PLAYING must fail, and the error posted must be a resource error naming the
    // display.
    EXPECT_FALSE(cap.play());
    Message m = cap.waitFor(GST_MESSAGE_ERROR);
    ASSERT_TRUE(m);
    GError* error = nullptr;
    gst_message_parse_error(m.get(), &error, nullptr);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR);
    EXPECT_NE(std::string(error->message).find(missing), std::string::npos) << error->message;
    g_error_free(error);
}

TEST_F(ScreenCapture, ReadsAServerWithoutShmAndReportsLosingIt) {
    PrivateXServer server;
    ASSERT_TRUE(server.running()) << "could not start a private Xvfb";
    XDisplay own(server.name());
    ASSERT_TRUE(own.ok());
    ASSERT_FALSE(own.hasShm()) << "the private server was meant to lack MIT-SHM";
    const std::uint32_t colour = 0xD2691E;
    // Paints the whole 320x240 private screen.
    own.fill(0, 0, 320, 240, colour);
    for (const char* format : {"BGRx", "I420"}) {
        // 300..340 x 200..260 hangs past the private screen's corner: frame point 10,10 is screen
        // 310,210, on it; 30,50 is 330,250, off it and black.
        Capture cap("display=" + server.name() + " " + rectProps(300, 200, 340, 260),
                    std::string("sync=false caps=video/x-raw,format=") + format);
        ASSERT_TRUE(cap.ok());
        ASSERT_TRUE(cap.play());
        Frame f(cap.pull());
        ASSERT_TRUE(f.ok()) << format;
        EXPECT_TRUE(f.shows(10, 10, colour)) << f.describe(10, 10);
        EXPECT_TRUE(f.shows(30, 50, 0)) << f.describe(30, 50);
    }

    Capture cap("display=" + server.name() + " " + rectProps(0, 0, 64, 48));
    ASSERT_TRUE(cap.ok());
    ASSERT_TRUE(cap.play());
    ASSERT_TRUE(cap.pull());
    // Kills the server mid-stream; the source must post an error instead of going quiet.
    server.stop();
    Message m = cap.waitFor(GST_MESSAGE_ERROR);
    ASSERT_TRUE(m) << "losing the X server went unreported";
    GError* error = nullptr;
    gst_message_parse_error(m.get(), &error, nullptr);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR);
    EXPECT_NE(std::string(error->message).find("Lost the connection"), std::string::npos)
        << error->message;
    g_error_free(error);
}

} // namespace
