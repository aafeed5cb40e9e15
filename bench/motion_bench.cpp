// Frames per second of motion detection at 1920x1080 with an 8x8 matrix, on one core,
// beside peers doing comparable work on the same frames in the same run: GStreamer's
// motioncells (gst-plugins-bad's OpenCV set, package gstreamer1.0-opencv; left out with
// a note when it is not installed) and a videoconvert pass to I420. Ratios are ours over
// the peer's.
//
//   motion_bench [frames-per-run]
//
// The whole process is held to one core, so every pipeline thread shares it. Pipelines
// push prepared frames through appsrc ! element ! fakesink and time the buffers arriving
// at the sink; the detector alone runs the plain code on the same frames.
#include "MotionDetector.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;

struct ObjectUnref {
    void operator()(gpointer o) const { gst_object_unref(o); }
};
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;
struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};
using Buffer = std::unique_ptr<GstBuffer, BufferUnref>;

// A textured picture with a block that moves between the two frames of a pair.
std::vector<std::uint8_t> picture(int bytesPerPixel, int which) {
    const int stride = (kWidth * bytesPerPixel + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes(std::size_t(stride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool block = y >= 300 && y < 500 && x >= 600 + which * 40 && x < 900 + which * 40;
            for (int c = 0; c < bytesPerPixel; ++c)
                bytes[std::size_t(y) * stride + std::size_t(x) * bytesPerPixel + c] =
                    block ? 230 : std::uint8_t((x * (c + 1) + y * 3) & 0x7F);
        }
    return bytes;
}

Buffer bufferFrom(const std::vector<std::uint8_t>& bytes) {
    GstBuffer* b = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(b, 0, bytes.data(), bytes.size());
    return Buffer(b);
}

struct SinkTimes {
    int count = 0;
    Clock::time_point first, last;
};

GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* t = static_cast<SinkTimes*>(data);
    const auto now = Clock::now();
    if (t->count++ == 0)
        t->first = now;
    t->last = now;
    return GST_PAD_PROBE_OK;
}

// Frames per second through `element` for `frames` frames of `format`, or nothing when
// the pipeline cannot be made or fails.
std::optional<double> gstRun(const char* format, const std::string& element, int frames,
                             bool testSource = false) {
    const int bpp = std::string(format) == "RGB" ? 3 : 4;
    const Buffer a = bufferFrom(picture(bpp, 0));
    const Buffer b = bufferFrom(picture(bpp, 1));
    GError* error = nullptr;
    const std::string source =
        testSource
            ? "videotestsrc name=src pattern=ball num-buffers=" + std::to_string(frames) +
                  " ! video/x-raw,format=" + format + ",width=1920,height=1080,framerate=30/1"
            : std::string("appsrc name=src format=time max-bytes=0");
    Ref<GstElement> pipeline(gst_parse_launch(
        (source + " ! " + element + " ! fakesink name=sink sync=false").c_str(), &error));
    if (!pipeline || error) {
        std::fprintf(stderr, "  %s: %s\n", element.c_str(), error ? error->message : "?");
        g_clear_error(&error);
        return std::nullopt;
    }
    Ref<GstElement> src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    Ref<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    const std::string caps = std::string("video/x-raw,format=") + format +
                             ",width=1920,height=1080,framerate=30/1,pixel-aspect-ratio=1/1";
    if (!testSource) {
        GstCaps* c = gst_caps_from_string(caps.c_str());
        g_object_set(src.get(), "caps", c, nullptr);
        gst_caps_unref(c);
    }

    SinkTimes times;
    Ref<GstPad> pad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onBuffer, &times, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (int i = 0; !testSource && i < frames; ++i) {
        GstBuffer* f = gst_buffer_copy((i & 1) ? b.get() : a.get()); // shares the memory
        GST_BUFFER_PTS(f) = GST_SECOND * guint64(i) / 30;
        GST_BUFFER_DURATION(f) = GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(src.get()), f);
    }
    if (!testSource)
        gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
    Ref<GstBus> bus(gst_element_get_bus(pipeline.get()));
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus.get(), 600 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg && !ok) {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        std::fprintf(stderr, "  %s: %s\n", element.c_str(), err ? err->message : "?");
        g_clear_error(&err);
    }
    if (msg)
        gst_message_unref(msg);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!ok || times.count < 2)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(times.last - times.first).count();
    return (times.count - 1) / seconds;
}

double detectorRun(int bytesPerPixel, int frames) {
    std::vector<std::uint8_t> a2 = picture(bytesPerPixel, 0);
    std::vector<std::uint8_t> b = picture(bytesPerPixel, 1);
    tandrel::motion::MotionDetector d;
    const tandrel::motion::PixelLayout layout{bytesPerPixel, 2, 1, 0};
    d.setFormat(kWidth, kHeight, layout);
    const tandrel::motion::MotionSettings s; // 8 x 8, greyscale
    const std::ptrdiff_t stride = (kWidth * bytesPerPixel + 3) / 4 * 4;
    int levels = 0;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        levels += d.process(s, {(i & 1) ? b.data() : a2.data(), stride}, false).level;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (levels == 0)
        std::fprintf(stderr, "  the detector saw no motion\n");
    return frames / seconds;
}

// What an element adds to a source's frame time, as frames per second of its own.
std::optional<double> without(std::optional<double> withSource, std::optional<double> source) {
    if (!withSource || !source || 1.0 / *withSource <= 1.0 / *source)
        return std::nullopt;
    return 1.0 / (1.0 / *withSource - 1.0 / *source);
}

void row(const char* name, std::optional<double> fps) {
    if (fps)
        std::printf("  %-52s %8.1f fps\n", name, *fps);
    else
        std::printf("  %-52s %8s\n", name, "n/a");
}

void ratio(const char* name, std::optional<double> ours, std::optional<double> peer) {
    if (ours && peer)
        std::printf("  %-52s %8.2f\n", name, *ours / *peer);
    else
        std::printf("  %-52s %8s\n", name, "n/a");
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one); // threads made from now on inherit it
#ifdef TANDREL_BENCH_PLUGIN_DIR
    if (!std::getenv("GST_PLUGIN_PATH"))
        g_setenv("GST_PLUGIN_PATH", TANDREL_BENCH_PLUGIN_DIR, TRUE);
#endif
    gst_init(&argc, &argv);

    std::printf("Motion detection, 1920x1080, 8x8 matrix, %d frames a run, one core\n", frames);
    const double plainBGRx = detectorRun(4, frames);
    const double plainRGB = detectorRun(3, frames);
    const auto oursBGRx = gstRun("BGRx", "qmmotiondetection", frames);
    const auto oursRGB = gstRun("RGB", "qmmotiondetection", frames);
    const auto oursRGBPaint =
        gstRun("RGB", "qmmotiondetection highlight=true highlight-threshold=1", frames);
    const int peerFrames = std::max(10, frames / 4);
    // motioncells refuses frames from appsrc (not negotiated), so both sides of that
    // comparison take videotestsrc's moving ball, whose own frame time is taken out.
    const auto sourceOnly = gstRun("RGB", "identity", peerFrames, true);
    const auto oursBall = gstRun("RGB", "qmmotiondetection", peerFrames, true);
    const auto oursBallPaint =
        gstRun("RGB", "qmmotiondetection highlight=true highlight-threshold=1", peerFrames, true);
    const bool haveMotionCells =
        Ref<GstElementFactory>(gst_element_factory_find("motioncells")) != nullptr;
    const auto motionCells =
        haveMotionCells
            ? gstRun("RGB", "motioncells gridx=8 gridy=8 display=false", peerFrames, true)
            : std::nullopt;
    const auto motionCellsPaint =
        haveMotionCells
            ? gstRun("RGB", "motioncells gridx=8 gridy=8 display=true motioncellthickness=-1",
                     peerFrames, true)
            : std::nullopt;
    const auto convert =
        gstRun("RGB", "videoconvert n-threads=1 ! video/x-raw,format=I420", frames);

    row("detector, plain code, BGRx", plainBGRx);
    row("detector, plain code, RGB", plainRGB);
    row("qmmotiondetection, BGRx", oursBGRx);
    row("qmmotiondetection, RGB", oursRGB);
    row("qmmotiondetection, RGB, moving cells painted", oursRGBPaint);
    row("videotestsrc ball alone", sourceOnly);
    row("  qmmotiondetection, the source's time taken out", without(oursBall, sourceOnly));
    row("  qmmotiondetection painting, the same", without(oursBallPaint, sourceOnly));
    row("  motioncells, the same", without(motionCells, sourceOnly));
    row("  motioncells painting, the same", without(motionCellsPaint, sourceOnly));
    row("videoconvert RGB to I420 (a pass over every pixel)", convert);
    if (!haveMotionCells)
        std::printf("  (motioncells is not installed: apt-get install gstreamer1.0-opencv)\n");
    std::printf("Ratios, ours / peer\n");
    ratio("qmmotiondetection / motioncells", without(oursBall, sourceOnly),
          without(motionCells, sourceOnly));
    ratio("painting: qmmotiondetection / motioncells", without(oursBallPaint, sourceOnly),
          without(motionCellsPaint, sourceOnly));
    ratio("qmmotiondetection RGB / videoconvert", oursRGB, convert);
    return 0;
}
