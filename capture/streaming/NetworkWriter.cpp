#include "NetworkWriter.h"

#include "NetworkStreamSink.h"

#include <QString>

#include <vector>

namespace tandrel::streaming {

namespace {

gst::ElementRef Child(GstElement* bin, const char* name) {
    return gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(bin), name));
}

class NetworkWriterControl final : public IQMNetworkWriter {
public:
    explicit NetworkWriterControl(GstElement* bin)
        : bin_(bin), server_(std::make_shared<HttpStreamServer>()) {}
    ~NetworkWriterControl() { server_->Close(); }

    std::shared_ptr<HttpStreamServer> Server() const { return server_; }

    bool ConfigureProfile(const std::string& prx) override {
        // Profiles are UTF-16 XML; their stream settings are not applied
        // by this writer, which encodes at its own rates.
        const QString text =
            prx.size() >= 2 && uchar(prx[0]) == 0xff && uchar(prx[1]) == 0xfe
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(prx.data() + 2),
                                     qsizetype(prx.size() - 2) / 2)
                : QString::fromUtf16(reinterpret_cast<const char16_t*>(prx.data()),
                                     qsizetype(prx.size()) / 2);
        return text.contains(QLatin1String("<profile"), Qt::CaseInsensitive) &&
               text.contains(QLatin1String("</profile>"), Qt::CaseInsensitive);
    }
    bool OpenNetworkSink(int port, int maxClients, std::string* error) override {
        HttpStreamServerOptions options;
        options.port = port;
        options.maxClients = maxClients;
        options.contentType = NetworkStreamContentType;
        return server_->Open(options, error);
    }
    std::string HostUrl() const override {
        return server_->IsOpen() ? server_->Url() : std::string();
    }
    bool RemoveFileSink() override {
        gst::ElementRef file = Child(bin_, "file");
        gst::ElementRef mux = Child(bin_, "mux");
        if (!file || !mux)
            return false;
        // The file's muxer goes with the queues that feed it and their
        // outputs of the stream tees.
        gst::IteratorPtr it(gst_element_iterate_sink_pads(mux.get()));
        GValue item = G_VALUE_INIT;
        std::vector<gst::ElementRef> queues;
        while (gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
            auto peer = gst::PadRef::adopt(gst_pad_get_peer(GST_PAD(g_value_get_object(&item))));
            if (peer)
                queues.push_back(gst::ElementRef::adopt(gst_pad_get_parent_element(peer.get())));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        for (const gst::ElementRef& queue : queues) {
            auto in = gst::PadRef::adopt(gst_element_get_static_pad(queue.get(), "sink"));
            auto teeOut = gst::PadRef::adopt(gst_pad_get_peer(in.get()));
            if (teeOut) {
                auto tee = gst::ElementRef::adopt(gst_pad_get_parent_element(teeOut.get()));
                gst_pad_unlink(teeOut.get(), in.get());
                gst_element_release_request_pad(tee.get(), teeOut.get());
            }
            gst_bin_remove(GST_BIN(bin_), queue.get());
        }
        return gst_bin_remove(GST_BIN(bin_), mux.get()) &&
               gst_bin_remove(GST_BIN(bin_), file.get());
    }
    TQMAddressAccess* AddressAccess() override {
        return server_->IsOpen() ? &server_->AddressAccess() : nullptr;
    }
    void DisconnectClients() override { server_->DisconnectAll(); }
    int ClientCount() const override { return server_->ClientCount(); }

private:
    GstElement* bin_; // owns this control
    std::shared_ptr<HttpStreamServer> server_;
};

struct Alignment {
    GstSegment segment;
    bool haveSegment = false;
};

GstPadProbeReturn Align(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& a = *static_cast<Alignment*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        const GstSegment* in = nullptr;
        gst_event_parse_segment(event, &in);
        if (in->format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        a.segment = *in;
        a.haveSegment = true;
        GstSegment fresh;
        gst_segment_init(&fresh, GST_FORMAT_TIME);
        GstEvent* replaced = gst_event_new_segment(&fresh);
        gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
        gst_event_unref(event);
        info->data = replaced;
        return GST_PAD_PROBE_OK;
    }
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER) || !a.haveSegment)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    info->data = buffer;
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        GST_BUFFER_PTS(buffer) =
            gst_segment_to_running_time(&a.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_BUFFER_DTS_IS_VALID(buffer))
        GST_BUFFER_DTS(buffer) =
            gst_segment_to_running_time(&a.segment, GST_FORMAT_TIME, GST_BUFFER_DTS(buffer));
    return GST_PAD_PROBE_OK;
}

} // namespace

void AlignToRunningTime(GstPad* pad) {
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        Align, new Alignment, [](gpointer p) { delete static_cast<Alignment*>(p); });
}

bool AttachNetworkWriter(GstElement* writer) {
    gst::ElementRef netmux = Child(writer, "netmux");
    if (!netmux)
        return false;
    auto* control = new NetworkWriterControl(writer);
    gst::ElementRef sink = MakeNetworkStreamSink(control->Server());
    g_object_set_data_full(G_OBJECT(writer), IID_IQMNetworkWriter,
                           static_cast<IQMNetworkWriter*>(control), [](gpointer p) {
                               delete static_cast<NetworkWriterControl*>(
                                   static_cast<IQMNetworkWriter*>(p));
                           });
    if (!sink)
        return false;
    gst_object_set_name(GST_OBJECT(sink.get()), "network");
    gst_bin_add(GST_BIN(writer), sink.get());
    return gst_element_link(netmux.get(), sink.get());
}

} // namespace tandrel::streaming
