// A live HTTP stream served to several clients at once: one listening port,
// one stream path answered to GET, the stream's header buffers sent to every
// client before its first data, at most a given number of clients, an
// address access list.
//
// Threads: Open, DisconnectAll and Close on the owner's thread; SetHeader,
// Push and EndHeaders on a GStreamer streaming thread; sockets are read and
// written only on the server's own thread. Push never waits for a client:
// each client has a bounded queue; a client whose queue is full loses data
// (it resumes at the next key frame) and, once it has lost as much as its
// queue holds, is disconnected.
#pragma once

#include "AddressAccess.h"
#include "graph/GstRef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::streaming {

struct HttpStreamServerOptions {
    int port = 0; // 0: any free port
    int maxClients = 10;
    std::string path = "/";
    std::string contentType = "application/octet-stream";
    std::size_t clientQueueBytes = 4 * 1024 * 1024;
    std::size_t clientQueueBuffers = 1024;
    // How long a connection may take to send its request, and how many may
    // be doing so at once: nobody holds the server's sockets without asking
    // for the stream.
    std::chrono::milliseconds requestTime{10000};
    int maxWaiting = 32;
};

class HttpStreamServer {
public:
    HttpStreamServer();
    ~HttpStreamServer();
    HttpStreamServer(const HttpStreamServer&) = delete;
    HttpStreamServer& operator=(const HttpStreamServer&) = delete;

    // Binds and starts serving; on failure `error` says why ("port 100:
    // Permission denied") and nothing runs.
    bool Open(const HttpStreamServerOptions& options, std::string* error);
    bool IsOpen() const { return thread_.joinable(); }
    int Port() const { return port_; }
    // The address clients open: this machine's name when it resolves, else
    // the loopback address.
    std::string Url() const;

    // Header buffers: kept for clients that join later and sent on to the
    // clients already streaming. A header after data starts a new set.
    void AddHeader(GstBuffer* buffer);
    // A new set of header buffers from the stream's caps ("streamheader").
    void ReplaceHeaders(const std::vector<GstBuffer*>& buffers);
    // One buffer of the stream, queued to every streaming client.
    void Push(GstBuffer* buffer);

    // Closes every client connection and refuses new ones; returns once
    // they are closed.
    void DisconnectAll();
    // DisconnectAll, then the listening socket and the thread.
    void Close();

    TQMAddressAccess& AddressAccess() { return access_; }
    int ClientCount() const;
    // Clients disconnected for falling behind, since Open.
    int SlowClientsDropped() const { return slowDropped_.load(); }

private:
    struct Client;
    void Run();
    void Wake();
    void AcceptClients();
    void ReadRequest(Client& c);
    void Answer(Client& c, int status);
    void DiscardInput(Client& c);
    void WriteClient(Client& c);
    void CloseClient(Client& c);
    void QueueLocked(Client& c, GstBuffer* buffer, bool header);

    HttpStreamServerOptions options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<int> slowDropped_{0};
    TQMAddressAccess access_;

    mutable std::mutex lock_;
    std::condition_variable disconnected_;
    bool disconnectAll_ = false;
    bool refusing_ = false;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<gst::BufferRef> headers_;
    bool lastWasHeader_ = false;
};

} // namespace tandrel::streaming
