// Frames per second of "Video Effects" drawing a caption, a time text and a PNG watermark
// into 1920x1080 I420 frames, next to GStreamer's textoverlay + clockoverlay +
// gdkpixbufoverlay doing the same job on the same frames. Both run on one core (the process
// is pinned to the first), in alternating rounds; the ratio is taken per round and the
// median printed.
//
//   effects_bench [frames-per-round [rounds]]
//
// Each side gets the same frame pushed again and again from appsrc, so each makes it
// writable (one copy) before drawing, as it would behind a tee. The time text changes once
// a second of stream time (every 30th frame): clockoverlay by itself, ours through
// IQMEffects from the streaming thread, so redrawing counts on both sides.
#include "qm_filters_api.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080, kRate = 30;

struct Timing {
    int frames = 0;
    Clock::time_point first, last;
};

// The frames that reach the sink, timed from the first to the last.
GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* t = static_cast<Timing*>(data);
    const auto now = Clock::now();
    if (t->frames++ == 0)
        t->first = now;
    t->last = now;
    return GST_PAD_PROBE_OK;
}

struct OurTime {
    IQMEffects* control = nullptr;
    int frames = 0;
    QMEffectText font{u"Sans"};
};

void setTime(OurTime& t, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-05-01 10:00:%02d", second % 60);
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    QMEffectText handle(wide);
    CQMEffect e;
    e.ID = 3;
    e.Enabled = 1;
    e.Text = handle.handle();
    e.FontName = t.font.handle();
    e.FontSize = 24;
    e.TextLeft = 20;
    e.TextTop = kHeight - 60;
    e.TextColor = 0xFFFFFF;
    t.control->AddEffect(e);
}

GstPadProbeReturn tick(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* t = static_cast<OurTime*>(data);
    if (++t->frames % kRate == 0)
        setTime(*t, t->frames / kRate);
    return GST_PAD_PROBE_OK;
}

std::optional<double> run(const std::string& description, bool ours, const QString& watermark,
                          int frames) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "%s\n", error ? error->message : "cannot build");
        g_clear_error(&error);
        return std::nullopt;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, kWidth, kHeight);
    info.fps_n = kRate;
    info.fps_d = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 guint64(info.size * 2), nullptr);
    gst_caps_unref(caps);

    OurTime time;
    QMEffectText caption(u"Tandrel Recorder"), font(u"Sans"), file(watermark.toStdU16String());
    if (ours) {
        GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
        time.control = QueryFilterInterface<IQMEffects>(fx);
        CQMEffect c;
        c.ID = 2;
        c.Enabled = 1;
        c.Text = caption.handle();
        c.FontName = font.handle();
        c.FontSize = 32;
        c.TextLeft = 20;
        c.TextTop = 20;
        c.TextColor = 0xFFFFFF;
        time.control->AddEffect(c);
        setTime(time, 0);
        CQMEffect w;
        w.Kind = 1;
        w.ID = 4;
        w.Enabled = 1;
        w.PictureFileName = file.handle();
        w.PictureLeft = kWidth - 240;
        w.PictureTop = kHeight - 140;
        w.PictureTransparency = 255;
        time.control->AddEffect(w);
        GstPad* in = gst_element_get_static_pad(fx, "sink");
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, tick, &time, nullptr);
        gst_object_unref(in);
        gst_object_unref(fx);
    }
    Timing timing;
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, &timing, nullptr);
    gst_object_unref(sinkPad);

    // Mid-grey with some texture, made once.
    GstBuffer* frame = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(frame, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = guint8(100 + (i * 7 % 50));
    gst_buffer_unmap(frame, &map);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < frames; ++i) {
        GstBuffer* b = gst_buffer_ref(frame);
        b = gst_buffer_make_writable(b); // a fresh header per frame, the same memory
        GST_BUFFER_PTS(b) = gst_util_uint64_scale(guint64(i), GST_SECOND, kRate);
        GST_BUFFER_DURATION(b) = GST_SECOND / kRate;
        gst_app_src_push_buffer(GST_APP_SRC(src), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_buffer_unref(frame);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (!ok || timing.frames < 2)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(timing.last - timing.first).count();
    return (timing.frames - 1) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    g_setenv("GST_PLUGIN_PATH", TANDREL_BENCH_PLUGIN_DIR, FALSE);
    gst_init(&argc, &argv);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);

    QTemporaryDir dir;
    const QString watermark = dir.filePath(QStringLiteral("watermark.png"));
    QImage mark(220, 120, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setBrush(QColor(255, 0, 0, 160));
        p.drawEllipse(0, 0, 219, 119);
    }
    mark.save(watermark);

    const std::string ours = "appsrc name=src ! qmvideoeffects name=fx ! fakesink name=sink "
                             "sync=false";
    const std::string peer =
        "appsrc name=src ! textoverlay text=\"Tandrel Recorder\" font-desc=\"Sans 32\" "
        "valignment=top halignment=left xpad=20 ypad=20 ! clockoverlay font-desc=\"Sans 24\" "
        "valignment=bottom halignment=left time-format=\"%Y-%m-%d %H:%M:%S\" ! "
        "gdkpixbufoverlay location=\"" +
        watermark.toStdString() + "\" offset-x=" + std::to_string(kWidth - 240) +
        " offset-y=" + std::to_string(kHeight - 140) + " ! fakesink name=sink sync=false";

    std::printf("1920x1080 I420, caption + time text + PNG watermark, one core, %d frames a "
                "round\n",
                frames);
    std::printf("%-6s %14s %14s %8s\n", "round", "ours fps", "GStreamer fps", "ratio");
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto a = run(ours, true, watermark, frames);
        const auto b = run(peer, false, watermark, frames);
        if (!a || !b) {
            std::printf("%-6d failed\n", r + 1);
            return 1;
        }
        ratios.push_back(*a / *b);
        std::printf("%-6d %14.1f %14.1f %8.2f\n", r + 1, *a, *b, *a / *b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio (ours / GStreamer's, above 1 is faster): %.2f\n",
                ratios[ratios.size() / 2]);
    return 0;
}
