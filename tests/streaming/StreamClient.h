#pragma once
// A raw HTTP client for the stream server's tests: plain sockets, every wait
// bounded so a server that misbehaves fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

class StreamClient {
public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer (a client that
    // never reads then fills up soon).
    explicit StreamClient(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~StreamClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // Ends the connection from this side (a reading thread then returns).
    void Shutdown() { ::shutdown(fd_, SHUT_RDWR); }
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }
    // Reads until `text` has `size` bytes, the server closes or 20 s pass.
    // Returns false when the server closed (or reset) the connection.
    bool ReadUpTo(std::size_t size) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.size() < size && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed = true;
                return false;
            }
            text.append(chunk, std::size_t(n));
        }
        return true;
    }
    // Reads until the answer's head is complete; what follows stays in
    // `text` after it.
    std::string ReadHead() {
        while (text.find("\r\n\r\n") == std::string::npos && !closed) {
            const std::size_t before = text.size();
            ReadUpTo(before + 1);
            if (text.size() == before)
                break;
        }
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos)
            return {};
        std::string head = text.substr(0, end + 4);
        text.erase(0, end + 4);
        return head;
    }
    std::string StatusLine() {
        const std::string head = ReadHead();
        return head.substr(0, head.find("\r\n"));
    }
    // Reads everything up to the server's close.
    void ReadToEnd() {
        while (!closed) {
            const std::size_t before = text.size();
            if (ReadUpTo(before + 65536) && text.size() == before)
                return;
        }
    }

    std::string text;
    bool closed = false;

private:
    int fd_ = -1;
    bool connected_ = false;
};
