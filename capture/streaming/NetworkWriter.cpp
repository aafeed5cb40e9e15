/*
 * Gives a bin holding an ASF writer named "asf" a network-writer control, stored as object data
 * under IID_IQMNetworkWriter, and a "network" sink linked to the ASF writer's "stream" pad. The
 * control and the sink's probe each hold the same HttpStreamServer. The engine configures the
 * profile, opens the server on a port and may drop the file sink before the writer starts. The
 * control is deleted with the bin's data, and its destructor closes the server.
 */
#include "NetworkWriter.h"

#include "NetworkStreamSink.h"

namespace tandrel::streaming {

namespace {

class NetworkWriterControl final : public IQMNetworkWriter {
public:
    explicit NetworkWriterControl(GstElement* asf)
        : asf_(asf), server_(std::make_shared<HttpStreamServer>()) {}
    // Closing here disconnects the clients even though the sink's probe may still hold the server.
    ~NetworkWriterControl() { server_->Close(); }

    std::shared_ptr<HttpStreamServer> Server() const { return server_; }

    bool ConfigureProfile(const std::string& prx, std::string* why) override {
        auto* writer = QueryFilterInterface<IQMAsfWriter>(asf_);
        // The reason is preset, so `why` still gets a message when the element exposes no
        // IQMAsfWriter.
        char reason[256] = "the ASF writer takes no profile";
        const bool taken = writer && writer->ConfigureFilterUsingProfile(
                                         prx.data(), prx.size(), reason, sizeof reason) == S_OK;
        if (!taken && why)
            *why = reason;
        return taken;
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
        // write-file is changed only while the ASF writer is in NULL, so a running writer keeps
        // its file sink.
        if (GST_STATE(asf_) != GST_STATE_NULL)
            return false;
        g_object_set(asf_, "write-file", FALSE, nullptr);
        return true;
    }
    TQMAddressAccess* AddressAccess() override {
        // Null until Open succeeds, matching HostUrl, which stays empty until the server is open.
        return server_->IsOpen() ? &server_->AddressAccess() : nullptr;
    }
    void DisconnectClients() override { server_->DisconnectAll(); }
    int ClientCount() const override { return server_->ClientCount(); }

private:
    GstElement* asf_; // a child of the bin that owns this control
    std::shared_ptr<HttpStreamServer> server_;
};

} // namespace

bool AttachNetworkWriter(GstElement* writer) {
    // gst_bin_get_by_name returns a new reference; it is dropped on return, and asf_ relies on the
    // bin keeping the child alive.
    auto asf = gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(writer), "asf"));
    auto stream =
        gst::PadRef::adopt(asf ? gst_element_get_static_pad(asf.get(), "stream") : nullptr);
    if (!stream)
        return false;
    auto* control = new NetworkWriterControl(asf.get());
    gst::ElementRef sink = MakeNetworkStreamSink(control->Server());
    // The control is attached before the sink is checked, so it stays on the bin even when this
    // returns false.
    g_object_set_data_full(G_OBJECT(writer), IID_IQMNetworkWriter,
                           static_cast<IQMNetworkWriter*>(control), [](gpointer p) {
                               delete static_cast<NetworkWriterControl*>(
                                   static_cast<IQMNetworkWriter*>(p));
                           });
    if (!sink)
        return false;
    gst_object_set_name(GST_OBJECT(sink.get()), "network");
    gst_bin_add(GST_BIN(writer), sink.get());
    auto in = gst::PadRef::adopt(gst_element_get_static_pad(sink.get(), "sink"));
    // True only when the ASF writer's stream pad links to the sink.
    return GST_PAD_LINK_SUCCESSFUL(gst_pad_link(stream.get(), in.get()));
}

} // namespace tandrel::streaming
