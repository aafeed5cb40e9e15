// The stream server on real sockets: what it answers, what each client
// receives and when, who is let in, and what becomes of a client that
// stops reading.
#include "StreamClient.h"
#include "streaming/AddressAccess.h"
#include "streaming/HttpRequest.h"
#include "streaming/HttpStreamServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <thread>

using namespace tandrel::streaming;
using tandrel::gst::BufferRef;

namespace {

// Copies `bytes` into a new GstBuffer and sets `flags` on it. With the default of no flags, the
// tests below treat the buffer as a key frame: it is neither HEADER nor DELTA_UNIT.
BufferRef MakeBuffer(std::string_view bytes, GstBufferFlags flags = GstBufferFlags(0)) {
    auto b = BufferRef::adopt(gst_buffer_new_memdup(bytes.data(), bytes.size()));
    GST_BUFFER_FLAG_SET(b.get(), flags);
    return b;
}

// Polls `condition` every 5 ms. It returns true as soon as the condition holds, or false once 20 s
// have passed. The condition is always checked at least once, so a condition that already holds
// costs no sleep.
template <class F> bool WaitFor(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HttpStreamServerTest : public ::testing::Test {
protected:
    // Each test starts with a server that lets in two streaming clients. Tests that need other
    // limits close it and open it again.
    void SetUp() override {
        gst_init(nullptr, nullptr);
        Open(2);
    }
    // The default queue of 4 MiB per client is large enough that no client in the ordinary tests
    // is ever dropped.
    void Open(int maxClients, std::size_t queueBytes = 4 * 1024 * 1024) {
        HttpStreamServerOptions o;
        o.maxClients = maxClients;
        o.clientQueueBytes = queueBytes;
        std::string error;
        ASSERT_TRUE(server.Open(o, &error)) << error;
    }
    // A client that asked for the stream and was let in.
    std::unique_ptr<StreamClient> Join(int expectedClients) {
        // StatusLine consumes the whole answer head, so afterwards `text` holds only stream bytes.
        // This is why the tests below can compare it byte for byte.
        auto c = std::make_unique<StreamClient>(server.Port());
        EXPECT_TRUE(c->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(c->StatusLine(), "HTTP/1.0 200 OK");
        // The 200 answer can reach the client before the server counts it, so the count is awaited
        // rather than read at once.
        EXPECT_TRUE(WaitFor([&] { return server.ClientCount() == expectedClients; }));
        return c;
    }

    HttpStreamServer server;
};

struct RequestCase {
    const char* what;
    std::string request;
    const char* status;
};

TEST_F(HttpStreamServerTest, AnswersOnlyGetOfTheStreamPath) {
    // Size limits are checked in two ways. A 3000-byte path gives 414, and a 9000-byte header line
    // gives 431. A head with no blank line also gives 431 once it grows that large, so the server
    // does not wait for an end that never comes.
    const RequestCase cases[] = {
        {"GET of the stream", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
        {"a query is ignored", "GET /?id=3 HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.0 200 OK"},
        {"bare line feeds", "GET / HTTP/1.0\n\n", "HTTP/1.0 200 OK"},
        {"HEAD", "HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
        {"POST", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.0 405 Method Not Allowed"},
        {"another path", "GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found"},
        {"not HTTP", "hello there\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"no version", "GET /\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"overlong request line", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.0 414 URI Too Long"},
        {"overlong head", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'b') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large"},
        {"head that never ends", "GET / HTTP/1.1\r\n" + std::string(9000, 'c'),
         "HTTP/1.0 431 Request Header Fields Too Large"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamClient client(server.Port());
        ASSERT_TRUE(client.connected());
        client.Send(c.request);
        const std::string head = client.ReadHead();
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.status);
        if (std::string_view(c.status).find("405") != std::string_view::npos) {
            // A 405 answer must also name the one method that is accepted.
            EXPECT_NE(head.find("Allow: GET\r\n"), std::string::npos);
        }
        if (std::string_view(c.status).find("200") != std::string_view::npos) {
            EXPECT_NE(head.find("Content-Type: application/octet-stream"), std::string::npos);
        } else {
            // Every non-200 answer must close the connection. ReadToEnd drains the rest of the
            // answer until the server closes.
            client.ReadToEnd();
            EXPECT_TRUE(client.closed) << "an error answer ends the connection";
        }
    }
}

TEST_F(HttpStreamServerTest, ClientsGetTheHeadersAndStartAtAKeyFrame) {
    server.AddHeader(MakeBuffer("[H1]", GST_BUFFER_FLAG_HEADER).get());
    server.AddHeader(MakeBuffer("[H2]", GST_BUFFER_FLAG_HEADER).get());
    // This key frame is pushed before anyone joins. It is not kept for later joiners, so the first
    // client starts at K2.
    server.Push(MakeBuffer("[K1]").get()); // nobody listens yet
    auto first = Join(1);
    server.Push(MakeBuffer("[D1]", GST_BUFFER_FLAG_DELTA_UNIT).get());
    server.Push(MakeBuffer("[K2]").get());
    server.Push(MakeBuffer("[D2]", GST_BUFFER_FLAG_DELTA_UNIT).get());
    // The 16 bytes are [H1][H2] (8) plus [K2][D2] (8). D1 is a delta before any key frame this
    // client has seen, so it is skipped.
    ASSERT_TRUE(first->ReadUpTo(16));
    // The late client gets the headers and then waits for the next key frame. D3 is skipped, so
    // its 12 bytes are [H1][H2][K3]. The first client adds D3 and K3, reaching 24 bytes.
    auto late = Join(2);
    server.Push(MakeBuffer("[D3]", GST_BUFFER_FLAG_DELTA_UNIT).get());
    server.Push(MakeBuffer("[K3]").get());
    ASSERT_TRUE(first->ReadUpTo(24));
    ASSERT_TRUE(late->ReadUpTo(12));

    server.DisconnectAll();
    // The count is already 0 when DisconnectAll returns, without any wait.
    EXPECT_EQ(server.ClientCount(), 0);
    first->ReadToEnd();
    late->ReadToEnd();
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(late->closed);
    EXPECT_EQ(first->text, "[H1][H2][K2][D2][D3][K3]");
    EXPECT_EQ(late->text, "[H1][H2][K3]");

    // Once disconnected, nobody is let in any more.
    StreamClient refused(server.Port());
    refused.Send("GET / HTTP/1.0\r\n\r\n");
    refused.ReadToEnd();
    EXPECT_TRUE(refused.closed);
    // After DisconnectAll a new connection is closed without any answer, not even an error status.
    EXPECT_EQ(refused.text, "");
}

TEST_F(HttpStreamServerTest, NewHeadersAfterDataReplaceTheOldOnes) {
    server.AddHeader(MakeBuffer("[H1]", GST_BUFFER_FLAG_HEADER).get());
    server.Push(MakeBuffer("[K1]").get());
    // Headers added after data has been pushed start a new set that replaces [H1]. The client
    // therefore reads [N1][N2][K2] (12 bytes) and never sees H1.
    server.AddHeader(MakeBuffer("[N1]", GST_BUFFER_FLAG_HEADER).get());
    server.AddHeader(MakeBuffer("[N2]", GST_BUFFER_FLAG_HEADER).get());
    auto client = Join(1);
    server.Push(MakeBuffer("[K2]").get());
    ASSERT_TRUE(client->ReadUpTo(12));
    EXPECT_EQ(client->text, "[N1][N2][K2]");
}

TEST_F(HttpStreamServerTest, RefusesClientsAboveTheMaximumWith503) {
    auto a = Join(1);
    auto b = Join(2);
    StreamClient third(server.Port());
    third.Send("GET / HTTP/1.0\r\n\r\n");
    // The third client is over maxClients = 2, so it is answered 503 instead of being queued.
    EXPECT_EQ(third.StatusLine(), "HTTP/1.0 503 Service Unavailable");
    // A place that frees up is given to the next client.
    a.reset();
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 1; }));
    auto d = Join(2);
}

struct AccessCase {
    const char* what;
    std::vector<std::tuple<AccessType, const char*, const char*>> entries;
    const char* status;
};

TEST_F(HttpStreamServerTest, AccessListDecidesWhoGetsTheStream) {
    // Each case runs from the loopback address 127.0.0.1. Once any Allow entry exists, addresses
    // outside every allowed range are refused ("allowed elsewhere only"). An address that is both
    // allowed and denied is refused.
    const AccessCase cases[] = {
        {"no entries", {}, "HTTP/1.0 200 OK"},
        {"denied by address", {{AccessType::Deny, "127.0.0.1", ""}}, "HTTP/1.0 403 Forbidden"},
        {"denied by network",
         {{AccessType::Deny, "127.0.0.0", "255.0.0.0"}},
         "HTTP/1.0 403 Forbidden"},
        {"allowed elsewhere only",
         {{AccessType::Allow, "10.0.0.0", "255.0.0.0"}},
         "HTTP/1.0 403 Forbidden"},
        {"allowed", {{AccessType::Allow, "127.0.0.0", "255.255.255.0"}}, "HTTP/1.0 200 OK"},
        {"deny wins over allow",
         {{AccessType::Allow, "127.0.0.1", ""}, {AccessType::Deny, "127.0.0.1", ""}},
         "HTTP/1.0 403 Forbidden"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same server serves every case, so entries from the previous case are removed first.
        server.AddressAccess().Clear();
        for (const auto& [type, address, mask] : c.entries)
            ASSERT_TRUE(server.AddressAccess().AddAccessEntry(type, address, mask));
        StreamClient client(server.Port());
        client.Send("GET / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(client.StatusLine(), c.status);
    }
}

TEST(AddressAccess, EntriesAndMatching) {
    TQMAddressAccess access;
    // Malformed entries are rejected: an octet above 255, an IPv6 mask on an IPv4 address, and
    // trailing text after the address.
    EXPECT_FALSE(access.AddAccessEntry(AccessType::Allow, "300.1.1.1"));
    EXPECT_FALSE(access.AddAccessEntry(AccessType::Allow, "10.0.0.1", "ffff::"));
    EXPECT_FALSE(access.AddAccessEntry(AccessType::Allow, "10.0.0.1; rm -rf /"));
    // With no entries, any address that parses is admitted, but text that is not an address is
    // not.
    EXPECT_TRUE(access.Admits("192.168.1.7"));
    EXPECT_FALSE(access.Admits("not an address"));
    ASSERT_TRUE(access.AddAccessEntry(AccessType::Allow, "192.168.1.0", "255.255.255.0"));
    ASSERT_TRUE(access.AddAccessEntry(AccessType::Deny, "192.168.1.9"));
    ASSERT_TRUE(access.AddAccessEntry(AccessType::Allow, "fd00::", "ff00::"));
    EXPECT_EQ(access.GetAccessEntryCount(AccessType::Allow), 2);
    EXPECT_EQ(access.GetAccessEntryCount(AccessType::Deny), 1);
    // IPv4-mapped IPv6 addresses are matched against the IPv4 entries. fd12::1 lies under the
    // fd00::/ff00:: allow, while fe80::1 does not.
    const std::pair<const char*, bool> table[] = {
        {"192.168.1.7", true},
        {"192.168.1.9", false},
        {"192.168.2.7", false},
        {"fd12::1", true},
        {"fe80::1", false},
        {"::ffff:192.168.1.7", true},
        {"::ffff:192.168.1.9", false},
    };
    for (const auto& [address, admitted] : table)
        EXPECT_EQ(access.Admits(address), admitted) << address;
    EXPECT_TRUE(access.RemoveAccessEntry(AccessType::Deny, "192.168.1.9"));
    EXPECT_FALSE(access.RemoveAccessEntry(AccessType::Deny, "192.168.1.9"));
    EXPECT_TRUE(access.Admits("192.168.1.9"));
}

// A client that never reads loses data and is then disconnected, while the
// one that reads gets every byte, in order; pushing never waits for either.
TEST_F(HttpStreamServerTest, ASlowClientIsCutOffWithoutHoldingUpTheOthers) {
    server.Close();
    // The queue is 256 KiB per client. The stalled client's receive buffer is 4096 bytes and it
    // never reads, so its backlog passes the queue limit after a few dozen 16 KiB chunks.
    Open(4, 256 * 1024);
    auto reader = Join(1);
    StreamClient stalled(server.Port(), 4096);
    stalled.Send("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 2; }));

    const std::string chunk(16 * 1024, 'x');
    std::string expected;
    // The loop stops at the first drop. The 1500 cap (about 24 MiB) bounds the test if no drop
    // ever happens. The reader drains each payload before the next push, so its own queue never
    // holds more than one chunk.
    for (int i = 0; i < 1500 && server.SlowClientsDropped() == 0; ++i) {
        std::string payload = std::to_string(i) + ":" + chunk;
        server.Push(MakeBuffer(payload).get());
        expected += payload;
        // The reader keeps up: nothing is ever dropped for it.
        ASSERT_TRUE(reader->ReadUpTo(expected.size()));
    }
    // The wait checks that exactly one client, the stalled one, was dropped.
    ASSERT_TRUE(WaitFor([&] { return server.SlowClientsDropped() == 1; }));
    EXPECT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(reader->text, expected);
    stalled.ReadToEnd();
    EXPECT_TRUE(stalled.closed);
    // The stalled client received only part of the stream before it was cut off.
    EXPECT_LT(stalled.text.size(), expected.size());
}

// Connections that never finish asking are closed once their time is up;
// the stream goes on for the client that asked.
TEST_F(HttpStreamServerTest, ConnectionsThatDoNotAskInTimeAreClosed) {
    server.Close();
    HttpStreamServerOptions o;
    // Connections that do not send a complete request head within 300 ms are closed.
    o.requestTime = std::chrono::milliseconds(300);
    std::string error;
    ASSERT_TRUE(server.Open(o, &error)) << error;
    StreamClient silent(server.Port());
    StreamClient halfAsked(server.Port());
    // The head lacks its final blank line, so the request is never complete.
    ASSERT_TRUE(halfAsked.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
    auto streaming = Join(1);
    // ReadToEnd returns once the server closes. Neither connection may receive any answer, not
    // even an error status.
    for (StreamClient* c : {&silent, &halfAsked}) {
        c->ReadToEnd();
        EXPECT_TRUE(c->closed);
        EXPECT_EQ(c->text, "") << "cut off without an answer";
    }
    server.Push(MakeBuffer("[K1]").get());
    ASSERT_TRUE(streaming->ReadUpTo(4));
    EXPECT_EQ(streaming->text, "[K1]");
    EXPECT_EQ(server.ClientCount(), 1);
}

// Beyond the waiting limit a connection is closed at once while the earlier
// ones keep their places; clients already streaming do not count.
TEST_F(HttpStreamServerTest, WaitingConnectionsAreLimited) {
    server.Close();
    HttpStreamServerOptions o;
    // The request time is long enough that no waiting connection is timed out during this test.
    // Any close seen here therefore comes from the waiting limit.
    o.requestTime = std::chrono::minutes(5);
    std::string error;
    ASSERT_TRUE(server.Open(o, &error)) << error;
    auto streaming = Join(1);
    std::vector<std::unique_ptr<StreamClient>> waiting;
    // Exactly maxWaiting connections are opened, and none sends a request. The streaming client
    // from Join does not count toward the limit.
    for (int i = 0; i < o.maxWaiting; ++i) {
        waiting.push_back(std::make_unique<StreamClient>(server.Port()));
        ASSERT_TRUE(waiting.back()->connected());
    }
    StreamClient beyond(server.Port());
    beyond.Send("GET / HTTP/1.0\r\n\r\n");
    beyond.ReadToEnd();
    EXPECT_TRUE(beyond.closed);
    EXPECT_EQ(beyond.text, "");
    for (auto& w : waiting) {
        pollfd p{w->fd(), POLLIN, 0};
        // A zero-timeout poll returning 0 means the socket has neither data nor end-of-stream. A
        // close by the server would make it readable.
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a waiting connection kept its place";
    }
    // A place that frees up is given to the next client.
    waiting.front()->Shutdown();
    // Shutdown frees the place, and erasing the client destroys it, which closes the socket.
    waiting.erase(waiting.begin());
    std::unique_ptr<StreamClient> next;
    // The server may not yet have noticed the freed place. Each retry makes a new client, and
    // assigning it to `next` destroys the previous attempt.
    ASSERT_TRUE(WaitFor([&] {
        next = std::make_unique<StreamClient>(server.Port());
        next->Send("GET / HTTP/1.0\r\n\r\n");
        return next->StatusLine() == "HTTP/1.0 200 OK";
    }));
    // The two clients counted are the streaming one and `next`.
    EXPECT_TRUE(WaitFor([&] { return server.ClientCount() == 2; }));
}

TEST(HttpStreamServerOpen, APortThatCannotBeOpenedSaysWhy) {
    HttpStreamServer holder;
    std::string error;
    // The holder is opened with default options. The port it received is then requested by the
    // second server.
    ASSERT_TRUE(holder.Open({}, &error)) << error;

    HttpStreamServer second;
    HttpStreamServerOptions inUse;
    inUse.port = holder.Port();
    EXPECT_FALSE(second.Open(inUse, &error));
    EXPECT_EQ(error, "port " + std::to_string(holder.Port()) + ": Address already in use");
    EXPECT_FALSE(second.IsOpen());

    HttpStreamServerOptions invalid;
    // 70000 is above 65535, the largest TCP port number.
    invalid.port = 70000;
    EXPECT_FALSE(second.Open(invalid, &error));
    EXPECT_EQ(error, "port 70000: not a port number");

    // Port 100 as an ordinary user, in a child that gives up root.
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(3);
        HttpStreamServer low;
        HttpStreamServerOptions o;
        o.port = 100;
        std::string why;
        const bool opened = low.Open(o, &why);
        _exit(!opened && why == "port 100: Permission denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HttpRequest, HeadEndsAndChecks) {
    // RequestHeadLength returns 0 while no blank line has arrived. Otherwise it returns the head's
    // length including the blank line: 14 + 2 + 2 = 18 with CRLF, and 14 + 1 + 1 = 16 with bare
    // LF.
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.0\r\n"), 0u);
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.0\r\n\r\nrest"), 18u);
    EXPECT_EQ(RequestHeadLength("GET / HTTP/1.0\n\nrest"), 16u);
    EXPECT_EQ(CheckStreamRequest("GET /live HTTP/1.1\r\n\r\n", true, "/live"), 200);
    EXPECT_EQ(CheckStreamRequest("GET / HTTP/1.1\r\n\r\n", true, "/live"), 404);
    // A lowercase method and a doubled space are both 400, so the request line is checked exactly
    // as written.
    EXPECT_EQ(CheckStreamRequest("get / HTTP/1.1\r\n\r\n", true, "/"), 400);
    EXPECT_EQ(CheckStreamRequest("GET  / HTTP/1.1\r\n\r\n", true, "/"), 400);
}

} // namespace
