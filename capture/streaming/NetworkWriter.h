// The network writer's control: what the engine asks of the "Network WMV
// Writer" beyond its pins and file sink. The writer's ASF writer encodes as
// its Windows Media profile says into a live, streamable ASF stream for the
// network sink, an HTTP server started on demand, and into its file (while
// it has one).
#pragma once

#include "AddressAccess.h"
#include "HttpStreamServer.h"
#include "graph/GstRef.h"
#include "qm_filters_api.h"

#include <memory>
#include <string>

namespace tandrel::streaming {

inline constexpr const char IID_IQMNetworkWriter[] = "{96B57CF4-4F6A-4B1C-8D5E-3A1E2B7C9D10}";
inline constexpr const char NetworkStreamContentType[] = "video/x-ms-asf";

class IQMNetworkWriter {
public:
    // A Windows Media profile's bytes; false, with the reason, when they are
    // no usable profile (the writer keeps its own settings).
    virtual bool ConfigureProfile(const std::string& prx, std::string* why) = 0;
    // Serves the stream on `port` to at most `maxClients`; false with the
    // reason when the port cannot be opened.
    virtual bool OpenNetworkSink(int port, int maxClients, std::string* error) = 0;
    // The address clients open; empty until the network sink is open.
    virtual std::string HostUrl() const = 0;
    // Leaves the network sink as the only receiver of the stream; before the
    // writer starts.
    virtual bool RemoveFileSink() = 0;
    // The network sink's access list; null until it is open.
    virtual TQMAddressAccess* AddressAccess() = 0;
    virtual void DisconnectClients() = 0;
    virtual int ClientCount() const = 0;

protected:
    ~IQMNetworkWriter() = default;
};

// Puts the control on `writer`, a bin holding the ASF writer "asf" in its
// live mode; puts the network sink behind the ASF writer's live stream.
bool AttachNetworkWriter(GstElement* writer);

} // namespace tandrel::streaming

template <> struct FilterInterfaceId<tandrel::streaming::IQMNetworkWriter> {
    static constexpr const char* value = tandrel::streaming::IID_IQMNetworkWriter;
};
