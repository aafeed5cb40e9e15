// The network writer's control: what the engine asks of the "Network WMV
// Writer" beyond its pins and file sink. The writer encodes into a live,
// streamable ASF stream; the stream goes to its file sink (while it has one)
// and to its network sink, an HTTP server started on demand.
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
    // A Windows Media profile's bytes; false when they are no profile (the
    // writer keeps its own settings).
    virtual bool ConfigureProfile(const std::string& prx) = 0;
    // Serves the stream on `port` to at most `maxClients`; false with the
    // reason when the port cannot be opened.
    virtual bool OpenNetworkSink(int port, int maxClients, std::string* error) = 0;
    // The address clients open; empty until the network sink is open.
    virtual std::string HostUrl() const = 0;
    // Leaves the network sink as the only receiver of the stream.
    virtual bool RemoveFileSink() = 0;
    // The network sink's access list; null until it is open.
    virtual TQMAddressAccess* AddressAccess() = 0;
    virtual void DisconnectClients() = 0;
    virtual int ClientCount() const = 0;

protected:
    ~IQMNetworkWriter() = default;
};

// Makes the times of what leaves `pad` running times on a segment from 0.
// Encoders that move their times away from 0 (to keep decode times
// positive) would otherwise make a muxer that orders by time hold one
// stream back for good.
void AlignToRunningTime(GstPad* pad);

// Puts the control on `writer`, a bin with the stream's muxer "netmux" and
// the file's, "mux" into the filesink "file"; puts the network sink behind
// "netmux".
bool AttachNetworkWriter(GstElement* writer);

} // namespace tandrel::streaming

template <> struct FilterInterfaceId<tandrel::streaming::IQMNetworkWriter> {
    static constexpr const char* value = tandrel::streaming::IID_IQMNetworkWriter;
};
