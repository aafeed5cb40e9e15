// Frames per second of the resizer and the deinterlacer next to GStreamer's videoscale and
// deinterlace and ffmpeg's scale and yadif filters, one core each side; the elements once
// more on every core ("all cores"), as they run by default.
//
//   filters_bench [seconds-per-measurement [name]]
//
// With a name, only the rows whose mode or variant name contains it run.
//
// GStreamer runs push one prepared frame pair through appsrc ! element ! fakesink and time
// the buffers arriving at the sink; ffmpeg runs loop one raw frame and are timed as the
// difference between a long and a one-frame run, so process start-up drops out.
#include "DeinterlaceProcessor.h"
#include "ResizeProcessor.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Target length of one measurement in seconds. main sets it from the first argument and never lets
// it fall below 0.2. gstFps and ffmpegFps scale their frame counts by it, and the algorithm-only
// loops each run for half of it.
double g_seconds = 1.0;
// Substring taken from the second argument. While it is empty, every row runs.
std::string g_only;

// The match is a plain, case-sensitive substring test. For example, "bicubic" selects both the
// bicubic and the bicubic-hq rows, and "blend" selects two deinterlacer variants.
bool wanted(const char* name) {
    return g_only.empty() || std::string(name).find(g_only) != std::string::npos;
}

// Deleter for Ref, so elements, pads, the bus and factories are unreferenced on every return path,
// including the early returns in gstRun and main.
struct ObjectUnref {
    void operator()(gpointer o) const { gst_object_unref(o); }
};
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;
// Buffer owns one reference to a GstBuffer. The copies pushed into appsrc take their own
// references.
struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};
using Buffer = std::unique_ptr<GstBuffer, BufferUnref>;

// Deterministic picture content: gradients, texture and a block that changes between the
// two frames of a pair, with comb lines in it.
std::vector<std::uint8_t> picture(const GstVideoInfo& info, int which) {
    // Each plane row is filled across its whole stride, padding bytes included. The value is a
    // diagonal gradient, (b / 3 + r) & 0xFF, plus 0 to 7 of noise from the top three bits of the
    // generator.
    std::vector<std::uint8_t> bytes(info.size);
    // The seed depends on `which`, so the two frames of a pair also differ in their noise and not
    // only in the block.
    std::uint32_t seed = 12345u + std::uint32_t(which);
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
        const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, p);
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* row = bytes.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, p) +
                                std::size_t(r) * std::size_t(stride);
            for (int b = 0; b < stride; ++b) {
                seed = seed * 1664525u + 1013904223u;
                int v = (b / 3 + r) & 0xFF;
                v += int(seed >> 29);
                // The block spans rows strictly between a quarter and a half of the plane height,
                // and bytes strictly between a quarter and a half of the stride. For a 1080-row
                // plane that is rows 271 to 539.
                const bool block = r > rows / 4 && r < rows / 2 && b > stride / 4 && b < stride / 2;
                if (block)
                    v = ((r + which) & 1) ? 220 : 30;
                row[b] = std::uint8_t(v);
            }
        }
    }
    return bytes;
}

// The bytes are copied into a fresh allocation, so the vector can go away once the buffer exists.
Buffer bufferFrom(const std::vector<std::uint8_t>& bytes) {
    GstBuffer* b = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
    gst_buffer_fill(b, 0, bytes.data(), bytes.size());
    return Buffer(b);
}

// Written by onBuffer on the streaming thread. It is read only after the bus has delivered EOS or
// an error.
struct SinkTimes {
    int count = 0;
    Clock::time_point first, last;
};

// Keeps the first and the latest arrival times and counts the buffers. It never drops or alters a
// buffer.
GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* t = static_cast<SinkTimes*>(data);
    const auto now = Clock::now();
    if (t->count++ == 0)
        t->first = now;
    t->last = now;
    return GST_PAD_PROBE_OK;
}

// Frames per second of `element` on `frames` input frames of `caps`, or nothing when the
// pipeline fails.
std::optional<double> gstRun(const std::string& caps, const std::string& element, int frames) {
    GstVideoInfo info;
    // The video info is derived from the same caps that appsrc will announce, so the picture's
    // plane offsets and strides match what the element expects.
    GstCaps* c = gst_caps_from_string(caps.c_str());
    gst_video_info_from_caps(&info, c);
    const Buffer a = bufferFrom(picture(info, 0));
    const Buffer b = bufferFrom(picture(info, 1));

    GError* error = nullptr;
    // With max-bytes=0, appsrc queues without limit, so every frame can be pushed before the
    // pipeline starts. Because fakesink has sync=false, buffers are consumed as fast as the
    // element produces them rather than at their timestamps.
    Ref<GstElement> pipeline(gst_parse_launch(("appsrc name=src format=time max-bytes=0 ! " +
                                               element + " ! fakesink name=sink sync=false")
                                                  .c_str(),
                                              &error));
    // The caps have not been handed on yet, so this path must release them itself.
    if (!pipeline) {
        std::fprintf(stderr, "%s: %s\n", element.c_str(), error ? error->message : "?");
        g_clear_error(&error);
        gst_caps_unref(c);
        return std::nullopt;
    }
    Ref<GstElement> src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    Ref<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    // appsrc holds its own reference to the caps, which is why the local one is dropped right
    // after.
    g_object_set(src.get(), "caps", c, nullptr);
    gst_caps_unref(c);
    // All frames are queued before PLAYING, alternating between the two prepared pictures.
    // Timestamps follow 25 fps: frame 50 is stamped at 2 s, and each frame lasts 40 ms.
    for (int i = 0; i < frames; ++i) {
        GstBuffer* f = gst_buffer_copy((i & 1) ? b.get() : a.get()); // shares the memory
        GST_BUFFER_PTS(f) = GST_SECOND * guint64(i) / 25;
        GST_BUFFER_DURATION(f) = GST_SECOND / 25;
        // The push takes ownership of the copied buffer.
        gst_app_src_push_buffer(GST_APP_SRC(src.get()), f);
    }
    // EOS is queued behind the last frame, so the EOS message means every frame has reached the
    // sink.
    gst_app_src_end_of_stream(GST_APP_SRC(src.get()));

    SinkTimes times;
    Ref<GstPad> pad(gst_element_get_static_pad(sink.get(), "sink"));
    // The probe is added before the state change so that the very first buffer is counted.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onBuffer, &times, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    Ref<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Waits up to 600 seconds for either EOS or an error, whichever comes first.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus.get(), 600 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg && !ok) {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        std::fprintf(stderr, "%s: %s\n", element.c_str(), err ? err->message : "?");
        g_clear_error(&err);
    }
    if (msg)
        gst_message_unref(msg);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // With fewer than two arrivals there is no interval to divide by.
    if (!ok || times.count < 2)
        return std::nullopt;
    // Start-up and preroll happen before the first arrival, so they drop out. count − 1 intervals
    // span first to last: for example, 101 buffers in 2.0 s gives 50 fps.
    const double s = std::chrono::duration<double>(times.last - times.first).count();
    return (times.count - 1) / s;
}

// Calibrates on a few frames, then measures for about g_seconds.
std::optional<double> gstFps(const std::string& caps, const std::string& element) {
    // The eight-frame run both checks that the pipeline works and gives a rough rate to size the
    // real run.
    const auto quick = gstRun(caps, element, 8);
    if (!quick)
        return std::nullopt;
    // For example, a quick rate of 400 fps with g_seconds = 1 gives 400 frames. A rate of 5000 fps
    // is capped at 3000 frames, and 3 fps is raised to 8.
    const int frames = std::clamp(int(*quick * g_seconds), 8, 3000);
    return gstRun(caps, element, frames);
}

std::optional<double> ffmpegFps(const std::string& pixFmt, int w, int h, const std::string& filter,
                                double guess) {
    // The availability check runs ffmpeg only once per process. Later calls reuse the cached
    // answer.
    static bool checked = false, present = false;
    if (!checked) {
        present = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
        checked = true;
    }
    if (!present)
        return std::nullopt;
    // The name carries the size and pixel format, for example tandrel_bench_1920x1080bgr24.
    const auto file = std::filesystem::temp_directory_path() /
                      ("tandrel_bench_" + std::to_string(w) + "x" + std::to_string(h) + pixFmt);
    {
        GstVideoInfo info;
        // Each ffmpeg pixel format is mapped to the GStreamer layout with the same byte order. Any
        // name not listed falls through to YUY2.
        const GstVideoFormat fmt = pixFmt == "bgr24"     ? GST_VIDEO_FORMAT_BGR
                                   : pixFmt == "bgr0"    ? GST_VIDEO_FORMAT_BGRx
                                   : pixFmt == "yuv420p" ? GST_VIDEO_FORMAT_I420
                                                         : GST_VIDEO_FORMAT_YUY2;
        gst_video_info_set_format(&info, fmt, guint(w), guint(h));
        // ffmpeg's raw frames are unpadded; these sizes need no padding.
        std::ofstream out(file, std::ios::binary);
        // Both pictures are written back to back, so each pass over the file is one pair of
        // frames.
        for (int which = 0; which < 2; ++which) {
            const auto bytes = picture(info, which);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // -stream_loop N repeats the input N more times, so run(k) decodes 2k frames. The returned
    // time is the wall time of the whole process, start-up included, or nothing when ffmpeg exits
    // nonzero.
    auto run = [&](int pairs) {
        const std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -threads 1 "
                                "-filter_threads 1 -f rawvideo -pix_fmt " +
                                pixFmt + " -s " + std::to_string(w) + "x" + std::to_string(h) +
                                " -stream_loop " + std::to_string(pairs - 1) + " -i " +
                                file.string() + " -vf " + filter + " -f null -";
        const auto t0 = Clock::now();
        const int rc = std::system(cmd.c_str());
        return rc == 0
                   ? std::optional<double>(std::chrono::duration<double>(Clock::now() - t0).count())
                   : std::nullopt;
    };
    // The guess is a frame rate, so this asks for about g_seconds of frames, counted in pairs. For
    // example, a guess of 100 fps with 1 s gives 50 pairs.
    const int pairs = std::clamp(int(guess * g_seconds / 2), 4, 1500);
    // run(1) processes 2 frames and run(pairs + 1) processes 2·pairs + 2 frames. Their time
    // difference therefore covers 2·pairs frames with start-up cancelled.
    const auto one = run(1);
    const auto many = run(pairs + 1);
    std::filesystem::remove(file);
    // A long run that is no slower than the short one gives no usable difference.
    if (!one || !many || *many <= *one)
        return std::nullopt;
    // For example, with 50 pairs, 0.30 s for the short run and 1.30 s for the long one, the result
    // is 100 / 1.0 = 100 fps.
    return 2.0 * pairs / (*many - *one);
}

// Both branches yield eight characters, so the table columns stay aligned.
std::string fmt(const std::optional<double>& fps) {
    char text[32];
    if (!fps)
        return "     n/a";
    std::snprintf(text, sizeof text, "%8.1f", *fps);
    return text;
}

// A value above 1 means the resizer or deinterlacer is faster than the peer. For example, 300 over
// 150 prints " 2.00x".
std::string ratio(const std::optional<double>& ours, const std::optional<double>& peer) {
    char text[32];
    if (!ours || !peer)
        return "   n/a";
    std::snprintf(text, sizeof text, "%5.2fx", *ours / *peer);
    return text;
}

// The resizer's own routines without any pipeline around them.
double resizeAlgorithmFps(int mode, int wi, int hi, int wo, int ho) {
    using namespace tandrel::resize;
    // Row strides are rounded up to a multiple of four bytes. For example, a width of 641 gives
    // 1923 bytes, padded to 1924.
    const std::ptrdiff_t inStride = (wi * 3 + 3) / 4 * 4, outStride = (wo * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> in(std::size_t(inStride) * hi, 0x40),
        out(std::size_t(outStride) * ho);
    // The fill pattern replaces the 0x40 initial value throughout, so the input is not flat.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::uint8_t(i * 7 + (i >> 11));
    ResizeSettings s;
    s.mode = mode;
    s.letterbox = false;
    s.outputWidth = wo;
    s.outputHeight = ho;
    ResizeProcessor rp;
    const Image src{in.data(), inStride, wi, hi}, dst{out.data(), outStride, wo, ho};
    // One untimed call comes first, so set-up done on the first call is not counted.
    rp.process(s, src, dst);
    int frames = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    // elapsed is read after each frame, so the loop slightly overshoots half of g_seconds.
    // Dividing by the measured elapsed time keeps the rate correct.
    while (elapsed < g_seconds / 2) {
        rp.process(s, src, dst);
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return frames / elapsed;
}

double deinterlaceAlgorithmFps(const tandrel::deinterlace::DeinterlaceSettings& s, int w, int h) {
    using namespace tandrel::deinterlace;
    GstVideoInfo info;
    // With four bytes per pixel, the GStreamer stride is w·4. That equals the stride passed to
    // process, so the pictures can be used directly.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, guint(w), guint(h));
    const auto a = picture(info, 0), b = picture(info, 1);
    std::vector<std::uint8_t> out(a.size());
    DeinterlaceProcessor dp;
    // The format is set once before the loop. process relies on the sizes given here.
    dp.setFormat(w, h, s.deinterlaceAll);
    const std::ptrdiff_t stride = std::ptrdiff_t(w) * 4;
    int frames = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    while (elapsed < g_seconds / 2) {
        // Current and previous swap roles each frame, so every call sees the block's comb lines
        // flipped relative to the frame before.
        const auto& c = (frames & 1) ? b : a;
        const auto& p = (frames & 1) ? a : b;
        dp.process(s, {c.data(), stride}, {p.data(), stride}, {out.data(), stride});
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return frames / elapsed;
}

// The 25/1 rate matches the 40 ms timestamps that gstRun puts on each buffer.
std::string rawCaps(const char* format, int w, int h) {
    return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(w) +
           ",height=" + std::to_string(h) + ",framerate=25/1";
}

void benchResizer() {
    // Each resizer mode number is paired with the videoscale method and the ffmpeg scale flag it
    // is compared against. The -hq modes reuse the plain modes' peers.
    struct Mode {
        int mode;
        const char* name;
        const char* videoscale;
        const char* ffmpeg;
    } modes[] = {
        {1, "nearest", "nearest-neighbour", "neighbor"}, {2, "bilinear", "bilinear", "bilinear"},
        {3, "bilinear-hq", "bilinear", "bilinear"},      {4, "bicubic", "catrom", "bicubic"},
        {5, "bicubic-hq", "catrom", "bicubic"},
    };
    struct Size {
        int wi, hi, wo, ho;
    } sizes[] = {{1920, 1080, 1280, 720}, {640, 480, 1920, 1080}};
    std::printf("\nResizer (BGR, letterbox off), frames per second, one core each side\n");
    std::printf("%-12s %-20s %9s %9s %9s %7s %9s %7s %9s\n", "mode", "size", "algorithm", "element",
                "videoscl", "ratio", "ffmpeg", "ratio", "all cores");
    for (const Size& z : sizes) {
        for (const Mode& m : modes) {
            if (!wanted(m.name))
                continue;
            const std::string size = std::to_string(z.wi) + "x" + std::to_string(z.hi) + "->" +
                                     std::to_string(z.wo) + "x" + std::to_string(z.ho);
            const std::string in = rawCaps("BGR", z.wi, z.hi);
            // Only width and height are fixed here, so videoscale keeps the input format and only
            // changes the size.
            const std::string out =
                "video/x-raw,width=" + std::to_string(z.wo) + ",height=" + std::to_string(z.ho);
            const double algo = resizeAlgorithmFps(m.mode, z.wi, z.hi, z.wo, z.ho);
            const std::string resizer =
                "qmvideoresizer letterbox=false mode=" + std::to_string(m.mode) +
                " output-width=" + std::to_string(z.wo) + " output-height=" + std::to_string(z.ho);
            // threads=1 is the one-core column. threads=0 is the "all cores" column, the element's
            // default way of running.
            const auto ours = gstFps(in, resizer + " threads=1");
            const auto all = gstFps(in, resizer + " threads=0");
            const auto vs = gstFps(in, std::string("videoscale n-threads=1 method=") +
                                           m.videoscale + " ! " + out);
            // The guess is our one-core element rate, or 100 when that run failed. It only sizes
            // ffmpeg's run and does not enter the result.
            const auto ff = ffmpegFps("bgr24", z.wi, z.hi,
                                      "scale=" + std::to_string(z.wo) + ":" + std::to_string(z.ho) +
                                          ":flags=" + m.ffmpeg,
                                      ours.value_or(100));
            std::printf("%-12s %-20s %9s %9s %9s %7s %9s %7s %9s\n", m.name, size.c_str(),
                        fmt(algo).c_str(), fmt(ours).c_str(), fmt(vs).c_str(),
                        ratio(ours, vs).c_str(), fmt(ff).c_str(), ratio(ours, ff).c_str(),
                        fmt(all).c_str());
            // Each row is flushed as soon as it is measured, so partial results show during long
            // runs.
            std::fflush(stdout);
        }
    }
}

void benchDeinterlacer() {
    struct Variant {
        const char* name;
        const char* properties;
        tandrel::deinterlace::DeinterlaceSettings settings;
    };
    using tandrel::deinterlace::DeinterlaceSettings;
    // Default settings are the blend, frame-difference variant. Each other variant changes one or
    // two fields, and its property string sets the same fields on the element.
    DeinterlaceSettings blend, linear, cubicField, denoise;
    linear.interpolationMode = 1;
    cubicField.interpolationMode = 2;
    cubicField.differencingMode = 1;
    denoise.denoise = true;
    const Variant variants[] = {
        {"blend, frame diff", "", blend},
        {"linear, frame diff", " interpolation-mode=1", linear},
        {"cubic, field diff", " interpolation-mode=2 differencing-mode=1", cubicField},
        {"blend, denoise", " denoise=true", denoise},
    };
    // When no variant matches the filter, the whole section is skipped, peer runs included.
    if (std::none_of(std::begin(variants), std::end(variants),
                     [](const Variant& v) { return wanted(v.name); }))
        return;
    struct Size {
        int w, h;
    } sizes[] = {{720, 576}, {1920, 1080}};
    std::printf("\nDeinterlacer, frames per second (one output frame per input frame), one core\n");
    for (const Size& z : sizes) {
        std::printf("\n%dx%d\n", z.w, z.h);
        const std::string bgrx = rawCaps("BGRx", z.w, z.h);
        // The three peer rates are measured once per size and shared by every variant row of that
        // size.
        const auto greedyh = gstFps(rawCaps("YUY2", z.w, z.h),
                                    "deinterlace method=greedyh fields=top mode=interlaced");
        const auto glinear = gstFps(bgrx, "deinterlace method=linear fields=top mode=interlaced");
        // With send_frame, yadif produces one output per input, matching the frame accounting of
        // the other rows. The guess is greedyh's rate, or 200 when greedyh failed.
        const auto yadif =
            ffmpegFps("yuv420p", z.w, z.h, "yadif=mode=send_frame", greedyh.value_or(200));
        std::printf("  peers: deinterlace greedyh (YUY2) %s, deinterlace linear (BGRx) %s, "
                    "ffmpeg yadif (yuv420p) %s\n",
                    fmt(greedyh).c_str(), fmt(glinear).c_str(), fmt(yadif).c_str());
        std::printf("  %-20s %9s %9s %9s %9s %9s %9s\n", "ours (BGRx)", "algorithm", "element",
                    "/greedyh", "/linear", "/yadif", "all cores");
        for (const Variant& v : variants) {
            if (!wanted(v.name))
                continue;
            const double algo = deinterlaceAlgorithmFps(v.settings, z.w, z.h);
            const std::string element = std::string("nqdeinterlace") + v.properties;
            const auto ours = gstFps(bgrx, element + " threads=1");
            const auto all = gstFps(bgrx, element + " threads=0");
            std::printf("  %-20s %9s %9s %9s %9s %9s %9s\n", v.name, fmt(algo).c_str(),
                        fmt(ours).c_str(), ratio(ours, greedyh).c_str(),
                        ratio(ours, glinear).c_str(), ratio(ours, yadif).c_str(), fmt(all).c_str());
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        g_seconds = std::max(0.2, std::atof(argv[1]));
    if (argc > 2)
        g_only = argv[2];
    // The build's plugin directory is used only when the caller has not set GST_PLUGIN_PATH. It
    // must be set before gst_init, which scans the plugin path.
    if (!g_getenv("GST_PLUGIN_PATH"))
        g_setenv("GST_PLUGIN_PATH", TANDREL_BENCH_PLUGIN_DIR, TRUE);
    gst_init(&argc, &argv);
    // Both elements are looked up before any measurement, so a missing plugin stops the run at
    // once with exit status 1.
    for (const char* f : {"qmvideoresizer", "nqdeinterlace"}) {
        Ref<GstElementFactory> factory(gst_element_factory_find(f));
        if (!factory) {
            std::fprintf(stderr, "element %s not found; set GST_PLUGIN_PATH\n", f);
            return 1;
        }
    }
    benchResizer();
    benchDeinterlacer();
    return 0;
}
