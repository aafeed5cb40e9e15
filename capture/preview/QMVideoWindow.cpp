#include "preview/QMVideoWindow.h"

#include "graph/GstInit.h"
#include "preview/PreviewGeometry.h"

#include <gst/video/videooverlay.h>

#include <map>
#include <string>
#include <vector>

using tandrel::gst::ElementRef;
using tandrel::gst::PadRef;

namespace {

// A size the panel changed between two pictures can leave the converters
// without a format for one picture. That is the preview's own affair: the
// converters choose afresh with the next picture, and the tee feeding the
// recording never hears of it.
GstFlowReturn PreviewChain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    const GstFlowReturn ret = gst_proxy_pad_chain_default(pad, parent, buffer);
    if (ret != GST_FLOW_NOT_NEGOTIATED || !GST_IS_BIN(parent))
        return ret;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(parent));
    gst_iterator_foreach(
        it,
        [](const GValue* item, gpointer) {
            auto* element = GST_ELEMENT(g_value_get_object(item));
            if (GstPad* src = gst_element_get_static_pad(element, "src")) {
                gst_pad_mark_reconfigure(src);
                gst_object_unref(src);
            }
        },
        nullptr);
    gst_iterator_free(it);
    return GST_FLOW_OK;
}

constexpr char kControlKey[] = "tandrel-video-window";

// Whether a sink can draw on this display: it opens it when it goes to READY.
// Asked once per sink; the display does not change under a running program.
bool CanDraw(const char* factory) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    if (auto it = known.find(factory); it != known.end())
        return it->second;
    bool usable = false;
    if (ElementRef sink = ElementRef::sink(gst_element_factory_make(factory, nullptr))) {
        usable = gst_element_set_state(sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
        gst_element_set_state(sink.get(), GST_STATE_NULL);
    }
    known[factory] = usable;
    return usable;
}

std::vector<const char*> SinksFor(TQMVideoRenderer kind) {
    switch (kind) {
    case VR_VMR9:
        return {"glimagesink", "ximagesink"};
    case VR_EVR:
        return {"xvimagesink", "ximagesink"};
    default:
        return {"ximagesink"};
    }
}

} // namespace

ElementRef TQMVideoWindow::Make(TQMVideoRenderer kind) {
    tandrel::gst::EnsureInit();
    const char* factory = nullptr;
    for (const char* f : SinksFor(kind)) {
        if (CanDraw(f)) {
            factory = f;
            break;
        }
    }
    if (!factory)
        return {};
    auto bin = ElementRef::sink(gst_bin_new(nullptr));
    std::vector<ElementRef> chain;
    if (kind == VR_VMR9)
        chain.push_back(ElementRef::sink(gst_element_factory_make("videoflip", "flip")));
    for (const char* f : {"videoconvert", "videoscale", "capsfilter"})
        chain.push_back(ElementRef::sink(gst_element_factory_make(f, nullptr)));
    chain.push_back(ElementRef::sink(gst_element_factory_make(factory, "sink")));
    for (const ElementRef& e : chain) {
        if (!e)
            return {};
        gst_bin_add(GST_BIN(bin.get()), e.get());
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1].get(), chain[i].get()))
            return {};
    }

    auto* w = new TQMVideoWindow;
    w->bin_ = bin.get();
    w->flip_ = kind == VR_VMR9 ? chain.front().get() : nullptr;
    GstElement* scale = chain[chain.size() - 3].get();
    w->size_ = chain[chain.size() - 2].get();
    w->sink_ = chain.back().get();
    g_object_set_data_full(G_OBJECT(bin.get()), kControlKey, w,
                           [](gpointer p) { delete static_cast<TQMVideoWindow*>(p); });
    // A preview that waits for nothing: it shows what comes, when it comes.
    g_object_set(w->sink_, "async", FALSE, nullptr);
    // The picture is scaled here to exactly its place: no borders of the scaler's own.
    g_object_set(scale, "add-borders", FALSE, nullptr);

    auto scaleIn = PadRef::adopt(gst_element_get_static_pad(scale, "sink"));
    gst_pad_add_probe(scaleIn.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnCaps, w, nullptr);
    auto first = PadRef::adopt(gst_element_get_static_pad(chain.front().get(), "sink"));
    // A new size is the scaler's business: asked upstream, it would make the
    // source renegotiate under the recording for the sake of the preview.
    gst_pad_add_probe(
        first.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
                       ? GST_PAD_PROBE_DROP
                       : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    GstPad* input = gst_ghost_pad_new("Input", first.get());
    gst_pad_set_chain_function(input, PreviewChain);
    gst_element_add_pad(bin.get(), input);
    return bin;
}

TQMVideoWindow* TQMVideoWindow::Of(GstElement* renderer) {
    return renderer
               ? static_cast<TQMVideoWindow*>(g_object_get_data(G_OBJECT(renderer), kControlKey))
               : nullptr;
}

TQMVideoWindow::~TQMVideoWindow() = default;

void TQMVideoWindow::SetWindowHandle(quintptr window) {
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_), guintptr(window));
}

void TQMVideoWindow::SetTarget(QSize area, bool fit) {
    std::lock_guard guard(lock_);
    area_ = area;
    fit_ = fit;
    ApplySize();
}

void TQMVideoWindow::SetFlip(bool horizontal, bool vertical) {
    if (!flip_)
        return;
    GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
    if (horizontal && vertical)
        method = GST_VIDEO_ORIENTATION_180;
    else if (horizontal)
        method = GST_VIDEO_ORIENTATION_HORIZ;
    else if (vertical)
        method = GST_VIDEO_ORIENTATION_VERT;
    g_object_set(flip_, "video-direction", method, nullptr);
}

void TQMVideoWindow::Expose() {
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_));
}

QSize TQMVideoWindow::VideoSize() const {
    std::lock_guard guard(lock_);
    return video_;
}

void TQMVideoWindow::ApplySize() {
    QSize picture;
    if (!area_.isEmpty())
        picture = fit_ ? QMFitVideo(area_, video_).size() : area_;
    if (picture == applied_)
        return;
    applied_ = picture;
    // The size only: an X sink states its display's own pixel shape, which a
    // fixed one here could contradict, leaving the preview with no format.
    GstCaps* caps = picture.isEmpty()
                        ? gst_caps_new_any()
                        : gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, picture.width(),
                                              "height", G_TYPE_INT, picture.height(), nullptr);
    g_object_set(size_, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

GstPadProbeReturn TQMVideoWindow::OnCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, parN = 1, parD = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD);
    // The shape the picture is shown in, with square pixels.
    const QSize video(parD > 0 ? int(gint64(width) * parN / parD) : width, height);
    auto* self = static_cast<TQMVideoWindow*>(data);
    bool changed = false;
    {
        std::lock_guard guard(self->lock_);
        changed = video != self->video_;
        self->video_ = video;
        self->ApplySize();
    }
    if (changed && self->OnVideoSize)
        self->OnVideoSize(video);
    return GST_PAD_PROBE_OK;
}
