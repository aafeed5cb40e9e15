/*
 * Serves one live stream over HTTP from a single thread started by Open. Run polls an eventfd, the
 * listening socket and every client, moving each client from Request to either Answering then
 * Lingering, or to Streaming. Producer threads call AddHeader, ReplaceHeaders and Push, which
 * queue buffer references into each streaming client's ring under lock_ and wake the thread; the
 * thread sends them without holding the lock during send. Clients are erased only by Run's locked
 * pass or by Close after the thread ends, so pointers gathered for one poll round stay valid.
 */
#include "HttpStreamServer.h"

#include "HttpRequest.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tandrel::streaming {

namespace {

using Clock = std::chrono::steady_clock;

// An answered client has this long to hang up before it is cut off.
constexpr auto kLingerTime = std::chrono::seconds(2);

// An unknown address family leaves the text empty.
std::string AddressText(const sockaddr_storage& sa) {
    char text[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, text, sizeof text);
    else if (sa.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, text,
                  sizeof text);
    std::string s(text);
    // IPv4 clients of a dual-stack socket arrive mapped into IPv6.
    if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos)
        s.erase(0, 7);
    return s;
}

} // namespace

struct HttpStreamServer::Client {
    enum class State { Request, Answering, Lingering, Streaming };
    int fd = -1;
    std::string address;
    State state = State::Request; // changed under the lock: Push reads it
    // Used only before streaming: the request time after accept, then kLingerTime after an error
    // answer.
    Clock::time_point deadline;
    std::string in;
    std::string out;
    std::size_t outSent = 0;
    // Under the lock: the queue (a ring of fixed size, so queuing never
    // allocates), what was lost, and whether the client waits for a key
    // frame.
    std::vector<gst::BufferRef> ring;
    // head, count, bytes and headSent are the ring's front index, queue length, queued bytes, and
    // bytes of the front buffer already sent.
    std::size_t head = 0;
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::size_t headSent = 0;
    // Dropped bytes over the connection's whole life; never reset.
    std::size_t lost = 0;
    // Starts true so a new client's data begins at a key frame.
    bool resync = true;
    // dead asks Run to close and erase the client; slow also counts it in slowDropped_.
    bool dead = false;
    bool slow = false;
};

HttpStreamServer::HttpStreamServer() = default;

HttpStreamServer::~HttpStreamServer() {
    Close();
}

bool HttpStreamServer::Open(const HttpStreamServerOptions& options, std::string* error) {
    // Closing first means a reopen starts with no thread and no leftover sockets.
    Close();
    options_ = options;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "port " + std::to_string(options.port) + ": " + why;
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        listenFd_ = wakeFd_ = -1;
        return false;
    };
    if (options.port < 0 || options.port > 65535)
        return fail("not a port number");
    // A ring of zero buffers would make QueueLocked's index arithmetic divide by zero.
    if (options.maxClients < 0 || options.clientQueueBuffers == 0)
        return fail("bad client limits");

    // A dual-stack IPv6 socket with IPV6_V6ONLY off takes both families; if no IPv6 socket can be
    // made, a plain IPv4 socket is used.
    listenFd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const bool v6 = listenFd_ >= 0;
    if (!v6)
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return fail(std::strerror(errno));
    const int on = 1;
    const int off = 0;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (v6) {
        ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(std::uint16_t(options.port));
        rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(std::uint16_t(options.port));
        rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(listenFd_, 16) != 0)
        return fail(std::strerror(errno));
    // Reads back the port actually bound, so port 0 yields the one the system chose.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return fail(std::strerror(errno));

    // Reset before the thread starts, lifting a refusal left by DisconnectAll.
    quit_ = false;
    refusing_ = false;
    disconnectAll_ = false;
    slowDropped_ = 0;
    thread_ = std::thread([this] { Run(); });
    return true;
}

std::string HttpStreamServer::Url() const {
    char host[256] = {};
    std::string name = "127.0.0.1";
    // The host name is used only if it resolves; otherwise the URL points at 127.0.0.1.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
            name = host;
            ::freeaddrinfo(found);
        }
    }
    return "http://" + name + ":" + std::to_string(port_) + options_.path;
}

void HttpStreamServer::Wake() {
    if (wakeFd_ < 0)
        return;
    // Adding 1 to the eventfd counter makes it readable, which ends Run's poll early.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

int HttpStreamServer::ClientCount() const {
    std::lock_guard guard(lock_);
    int n = 0;
    for (const auto& c : clients_)
        n += c->state == Client::State::Streaming && !c->dead;
    return n;
}

// Must be called with lock_ held.
void HttpStreamServer::QueueLocked(Client& c, GstBuffer* buffer, bool header) {
    if (c.dead || c.state != Client::State::Streaming)
        return;
    // Header buffers skip this filter and never end a resync; data flagged as a delta unit is
    // dropped while resync is set.
    if (!header && c.resync && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        return;
    const std::size_t size = gst_buffer_get_size(buffer);
    // Overflow drops the buffer and forces a resync. With clientQueueBytes 1000000 and 900000
    // queued, a 200000-byte buffer is dropped; once the dropped total reaches 1000000 the client
    // is cut.
    if (c.count == c.ring.size() || c.bytes + size > options_.clientQueueBytes) {
        c.lost += size;
        c.resync = true;
        if (c.lost >= options_.clientQueueBytes) {
            c.dead = true;
            c.slow = true;
        }
        return;
    }
    c.ring[(c.head + c.count) % c.ring.size()] = gst::BufferRef::retain(buffer);
    ++c.count;
    c.bytes += size;
    if (!header)
        c.resync = false;
}

void HttpStreamServer::AddHeader(GstBuffer* buffer) {
    {
        std::lock_guard guard(lock_);
        // Consecutive AddHeader calls build one header set; the first call after a Push or
        // ReplaceHeaders discards the previous set.
        if (!lastWasHeader_)
            headers_.clear();
        lastWasHeader_ = true;
        headers_.push_back(gst::BufferRef::retain(buffer));
        // Clients already streaming get the new headers in order with the data.
        for (auto& c : clients_)
            QueueLocked(*c, buffer, true);
    }
    Wake();
}

// Affects only clients answered later: nothing is queued to current clients and Run is not woken.
void HttpStreamServer::ReplaceHeaders(const std::vector<GstBuffer*>& buffers) {
    std::lock_guard guard(lock_);
    headers_.clear();
    for (GstBuffer* b : buffers)
        headers_.push_back(gst::BufferRef::retain(b));
    // The same buffers may follow as data flagged HEADER; they replace these.
    lastWasHeader_ = false;
}

void HttpStreamServer::Push(GstBuffer* buffer) {
    {
        std::lock_guard guard(lock_);
        lastWasHeader_ = false;
        if (clients_.empty())
            return;
        for (auto& c : clients_)
            QueueLocked(*c, buffer, false);
    }
    Wake();
}

void HttpStreamServer::DisconnectAll() {
    if (!thread_.joinable())
        return;
    // Run clears disconnectAll_ under the lock and notifies, ending the wait; without a thread
    // nothing would clear it, hence the early return.
    std::unique_lock guard(lock_);
    // Run also sets refusing_, so new connections are closed unanswered until the next Open.
    disconnectAll_ = true;
    Wake();
    // The server thread never blocks, so this is short; the bound only
    // guards against a thread that is gone.
    disconnected_.wait_for(guard, std::chrono::seconds(5), [this] { return !disconnectAll_; });
}

void HttpStreamServer::Close() {
    if (thread_.joinable()) {
        // DisconnectAll waits on the running thread, so it must come before quit_ is set.
        DisconnectAll();
        quit_ = true;
        Wake();
        thread_.join();
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    std::lock_guard guard(lock_);
    for (auto& c : clients_)
        CloseClient(*c);
    clients_.clear();
    headers_.clear();
    lastWasHeader_ = false;
}

void HttpStreamServer::CloseClient(Client& c) {
    if (c.fd >= 0)
        ::close(c.fd);
    c.fd = -1;
    c.dead = true;
}

void HttpStreamServer::AcceptClients() {
    for (;;) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard guard(lock_);
        // Waiting clients are those not yet streaming, including dead ones not yet erased; past
        // maxWaiting, or while refusing, the connection is closed unanswered.
        int pending = 0;
        for (const auto& c : clients_)
            pending += c->state != Client::State::Streaming;
        if (refusing_ || pending >= options_.maxWaiting) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->address = AddressText(sa);
        c->deadline = Clock::now() + options_.requestTime;
        c->in.reserve(kMaxRequestHead + 1);
        clients_.push_back(std::move(c));
    }
}

void HttpStreamServer::Answer(Client& c, int status) {
    std::lock_guard guard(lock_);
    if (status == 200) {
        // c is still in Request and is not counted; with maxClients 0 every stream request gets
        // 503.
        int streaming = 0;
        for (const auto& other : clients_)
            streaming += other->state == Client::State::Streaming && !other->dead;
        if (streaming >= options_.maxClients)
            status = 503;
    }
    c.outSent = 0;
    if (status != 200) {
        c.out = ErrorAnswer(status);
        c.state = Client::State::Answering;
        // Writing the answer and waiting for the hang-up share this one deadline.
        c.deadline = Clock::now() + kLingerTime;
        return;
    }
    c.out = StreamAnswer(options_.contentType);
    // The state becomes Streaming before the saved headers are queued, since QueueLocked skips
    // other states, so a new client gets the header set before any data.
    c.ring.resize(options_.clientQueueBuffers);
    c.state = Client::State::Streaming;
    c.resync = true;
    for (const auto& h : headers_)
        QueueLocked(c, h.get(), true);
}

void HttpStreamServer::ReadRequest(Client& c) {
    char chunk[1024];
    // Stops at EAGAIN or once in holds kMaxRequestHead + 1 bytes; the append is cut to fit, so
    // that one extra byte marks an overlong head.
    while (c.in.size() <= kMaxRequestHead) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            std::lock_guard guard(lock_);
            c.dead = true;
            return;
        }
        if (n < 0)
            break;
        c.in.append(chunk,
                    std::min<std::size_t>(std::size_t(n), kMaxRequestHead + 1 - c.in.size()));
    }
    const std::size_t headLength = RequestHeadLength(c.in);
    // Overlong means past the head limit, or no line end yet beyond the request-line limit; such
    // text is judged as incomplete and earns 414 or 431.
    const bool overlong = c.in.size() > kMaxRequestHead ||
                          (c.in.find('\n') == std::string::npos && c.in.size() > kMaxRequestLine);
    if (!headLength && !overlong)
        return;
    int status =
        CheckStreamRequest(std::string_view(c.in).substr(0, headLength ? headLength : c.in.size()),
                           headLength != 0, options_.path);
    // Refused addresses learn nothing about the path.
    if (status == 200 && !access_.Admits(c.address))
        status = 403;
    Answer(c, status);
}

void HttpStreamServer::DiscardInput(Client& c) {
    char chunk[1024];
    // At most 16 reads per round, so a client that keeps sending cannot hold the thread; a hang-up
    // is what ends a Lingering client.
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n > 0)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            std::lock_guard guard(lock_);
            c.dead = true;
        }
        return;
    }
}

void HttpStreamServer::WriteClient(Client& c) {
    // The answer head goes first; on EAGAIN the rest waits for the next POLLOUT.
    while (c.outSent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                std::lock_guard guard(lock_);
                c.dead = true;
            }
            return;
        }
        c.outSent += std::size_t(n);
    }
    if (c.state == Client::State::Answering) {
        // Half-close and wait for the client to hang up, so what it sent
        // beyond our limits cannot reset the connection before it has read
        // the answer.
        ::shutdown(c.fd, SHUT_WR);
        std::lock_guard guard(lock_);
        c.state = Client::State::Lingering;
        return;
    }
    for (;;) {
        gst::BufferRef buffer;
        std::size_t offset = 0;
        {
            // Only the front reference and offset are read under the lock; mapping and send run
            // without it, so producers are not held up by the socket.
            std::lock_guard guard(lock_);
            if (c.count == 0 || c.dead)
                return;
            buffer = c.ring[c.head];
            offset = c.headSent;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer.get(), &map, GST_MAP_READ))
            return;
        const ssize_t n = map.size > offset ? ::send(c.fd, map.data + offset, map.size - offset,
                                                     MSG_NOSIGNAL | MSG_DONTWAIT)
                                            : 0;
        // Saved before gst_buffer_unmap, which may change errno.
        const int sendError = errno;
        const std::size_t size = map.size;
        gst_buffer_unmap(buffer.get(), &map);
        std::lock_guard guard(lock_);
        if (n < 0) {
            if (sendError != EAGAIN && sendError != EINTR)
                c.dead = true;
            return;
        }
        c.headSent += std::size_t(n);
        if (c.headSent < size)
            continue;
        // Releasing the slot frees it for QueueLocked; bytes is kept in step with count.
        c.ring[c.head].reset();
        c.head = (c.head + 1) % c.ring.size();
        --c.count;
        c.bytes -= size;
        c.headSent = 0;
    }
}

void HttpStreamServer::Run() {
    std::vector<pollfd> fds;
    std::vector<Client*> owners;
    while (!quit_) {
        fds.clear();
        owners.clear();
        {
            std::lock_guard guard(lock_);
            if (disconnectAll_) {
                for (auto& c : clients_)
                    CloseClient(*c);
                clients_.clear();
                refusing_ = true;
                disconnectAll_ = false;
                disconnected_.notify_all();
            }
            const auto now = Clock::now();
            for (auto it = clients_.begin(); it != clients_.end();) {
                Client& c = **it;
                // Deadlines apply only before streaming; streaming clients end only through dead.
                if (c.state != Client::State::Streaming && now >= c.deadline)
                    c.dead = true;
                if (!c.dead) {
                    ++it;
                    continue;
                }
                if (c.slow)
                    ++slowDropped_;
                CloseClient(c);
                it = clients_.erase(it);
            }
            // fds[0] is the wake eventfd and fds[1] the listener; owners runs parallel to fds, so
            // client entries start at index 2.
            fds.push_back({wakeFd_, POLLIN, 0});
            fds.push_back({listenFd_, POLLIN, 0});
            owners.resize(2, nullptr);
            for (auto& c : clients_) {
                // POLLOUT is requested only when there is something to send; otherwise poll would
                // return at once every round.
                short events = POLLIN;
                if (c->outSent < c->out.size() || c->state == Client::State::Answering ||
                    c->count > 0)
                    events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                owners.push_back(c.get());
            }
        }
        // The 250 ms timeout keeps deadlines enforced without traffic; a timeout or interrupted
        // poll just starts the next round.
        if (::poll(fds.data(), fds.size(), 250) <= 0)
            continue;
        if (fds[0].revents) {
            std::uint64_t n;
            [[maybe_unused]] const auto r = ::read(wakeFd_, &n, sizeof n);
        }
        if (fds[1].revents)
            AcceptClients();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Client& c = *owners[i];
            const short ev = fds[i].revents;
            if (!ev)
                continue;
            // POLLHUP and POLLERR also lead to a read, whose zero or error result marks the client
            // dead.
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                if (c.state == Client::State::Request)
                    ReadRequest(c);
                else
                    DiscardInput(c);
            }
            if (c.dead)
                continue;
            // A client answered in this same round is written at once, without waiting for a
            // POLLOUT it did not request; outSent 0 means a fresh 200 head is unsent.
            if ((ev & POLLOUT) || c.state == Client::State::Answering ||
                (c.state == Client::State::Streaming && c.outSent == 0))
                WriteClient(c);
        }
    }
}

} // namespace tandrel::streaming
