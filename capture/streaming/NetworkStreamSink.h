// The network sink: the element at the end of a stream that hands every
// buffer to an HttpStreamServer. Header buffers (flagged HEADER, or listed
// as "streamheader" in the caps) become the headers each new client gets.
#pragma once

#include "HttpStreamServer.h"
#include "graph/GstRef.h"

#include <memory>

namespace tandrel::streaming {

// Never waits for the clock or for clients; holds `server` as long as it
// lives.
gst::ElementRef MakeNetworkStreamSink(std::shared_ptr<HttpStreamServer> server);

} // namespace tandrel::streaming
