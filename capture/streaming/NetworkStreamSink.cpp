/*
 * Turns a fakesink into the stream's network outlet: a pad probe on its sink pad sees every
 * buffer, buffer list and downstream event, and sends them on to an HttpStreamServer before
 * fakesink discards them. Buffers flagged HEADER become the server's headers and the rest are
 * pushed to clients. A caps event's "streamheader" array replaces the whole header set. The probe
 * owns a heap copy of the server's shared_ptr, so the server outlives the sink's pad.
 */
#include "NetworkStreamSink.h"

#include "graph/GstInit.h"

#include <vector>

namespace tandrel::streaming {

namespace {

void Hand(HttpStreamServer& server, GstBuffer* buffer) {
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER))
        server.AddHeader(buffer);
    else
        server.Push(buffer);
}

void TakeCapsHeaders(HttpStreamServer& server, GstEvent* event) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s =
        caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const GValue* array = s ? gst_structure_get_value(s, "streamheader") : nullptr;
    if (!array || !GST_VALUE_HOLDS_ARRAY(array))
        return;
    std::vector<GstBuffer*> buffers;
    for (guint i = 0; i < gst_value_array_get_size(array); ++i) {
        const GValue* v = gst_value_array_get_value(array, i);
        if (GST_VALUE_HOLDS_BUFFER(v))
            buffers.push_back(gst_value_get_buffer(v));
    }
    server.ReplaceHeaders(buffers);
}

GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // `data` is the heap shared_ptr created in MakeNetworkStreamSink; it stays valid until the
    // probe's destroy notify deletes it.
    auto& server = **static_cast<std::shared_ptr<HttpStreamServer>*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        Hand(server, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        // A list is handed on one buffer at a time, in order, so a HEADER buffer inside a list is
        // still kept as a header.
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            Hand(server, gst_buffer_list_get(list, i));
    } else if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
            TakeCapsHeaders(server, event);
    }
    // Always OK: the probe only observes, and nothing is dropped or held back from the fakesink.
    return GST_PAD_PROBE_OK;
}

} // namespace

gst::ElementRef MakeNetworkStreamSink(std::shared_ptr<HttpStreamServer> server) {
    gst::EnsureInit();
    auto sink = gst::ElementRef::sink(gst_element_factory_make("fakesink", nullptr));
    // A null server also yields an empty element, so the probe never gets a null shared_ptr.
    if (!sink || !server)
        return {};
    // Clients are served as data comes; a live graph must not wait for a
    // sink to preroll.
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    auto pad = gst::PadRef::adopt(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(
        pad.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        OnData, new std::shared_ptr<HttpStreamServer>(std::move(server)),
        [](gpointer p) { delete static_cast<std::shared_ptr<HttpStreamServer>*>(p); });
    return sink;
}

} // namespace tandrel::streaming
