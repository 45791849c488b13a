// A small HTTP server on the loopback address for one test: fixed answers by
// path, an error status, a stalled answer, a body sent a few bytes at a time,
// or a connection cut in the middle of the body. It serves one connection at
// a time and stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The constructor binds a loopback port picked by the system and starts one thread. That thread
// accepts a connection, reads the request head, records it, sends the reply set for its path and
// closes the socket before it accepts the next. The test's thread and the server's thread share
// the reply table and the request list, both under one mutex. The reply is looked up once the head
// has been read, so a test calls set before its client asks.
class LoopbackHttpServer {
public:
    // The fields combine in a fixed order: stall wins over all the others, then cutAfter shortens
    // the body, then trickleBytes divides what is left.
    struct Reply {
        int status = 200;
        std::string body;
        bool stall = false;  // accepts and never answers
        std::string type = "application/octet-stream";
        // The body in pieces of this many bytes, one every trickleEvery.
        std::size_t trickleBytes = 0;
        // This is also how long the server watches for a client that hangs up between two pieces.
        // It becomes a poll timeout, so a negative value would wait without limit.
        std::chrono::milliseconds trickleEvery{0};
        // Sends this many bytes of the body, then closes the connection.
        std::size_t cutAfter = std::string::npos;
        // No Content-Length: the end of the connection ends the body.
        bool unsized = false;
    };
    // The path keeps its query string. Either field stays empty when the head does not hold it.
    struct Request {
        std::string path;
        std::string userAgent;
    };

    LoopbackHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so tests can run side by side; getsockname
        // reads the choice back.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        // On a failure the port stays 0 and no thread starts, which the destructor allows for.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Started last, when the socket listens and the port is known, since run uses the socket
        // at once.
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackHttpServer() {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed, so the thread never polls a closed descriptor.
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port"
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set(const std::string& path, const Reply& reply) {
        std::lock_guard<std::mutex> g(lock_);
        replies_[path] = reply;
    }
    // Returns a copy, so the caller can walk it while the thread appends.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

    // The address of a loopback port on which nothing listens.
    static std::string closedUrl() {
        // Binding without listening yields a port number that was free; it stays unanswered as
        // long as nobody else takes it after the close.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }

private:
    void run() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets an idle server notice the stop flag; a timeout and an error
            // both go back to the loop's test.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }
    void serve(int client) {
        std::string head;
        // The limit covers the whole head. When it runs out, whatever has arrived is still parsed
        // and answered.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The search runs over all the bytes so far, so a blank line split between two reads is
        // found.
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_ &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            // A client that leaves before its head is complete is not recorded.
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        // The path lies between the first two spaces: in "GET /a?x=1 HTTP/1.1" they are at 3 and
        // 10, which gives 6 characters from position 4.
        const std::size_t space = head.find(' ');
        if (space != std::string::npos)
            request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        // The match is case-sensitive, and 12 is the length of the text searched for.
        const std::size_t agent = head.find("User-Agent: ");
        if (agent != std::string::npos)
            request.userAgent = head.substr(agent + 12, head.find("\r\n", agent) - agent - 12);
        Reply reply{404, "not here", false};
        {
            // The request is recorded before anything is sent, so a client that has its answer is
            // already in the list. The reply is copied, so that the lock is not held while
            // sending.
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(request);
            // The query is left out of the lookup: "/a?x=1" gets the reply set for "/a".
            const auto it = replies_.find(request.path.substr(0, request.path.find('?')));
            if (it != replies_.end()) reply = it->second;
        }
        if (reply.stall) {
            // Until the client gives up.
            while (!stopping_ && !closedByPeer(client, 20)) {
            }
            return;
        }
        // Content-Length gives the full body even when cutAfter shortens it: 10 bytes cut after 4
        // announce 10 and deliver 4, which is how the client can tell that the body is incomplete.
        const std::string status =
            "HTTP/1.1 " + std::to_string(reply.status) + (reply.status < 400 ? " OK" : " Error") +
            "\r\nContent-Type: " + reply.type +
            (reply.unsized ? std::string()
                           : "\r\nContent-Length: " + std::to_string(reply.body.size())) +
            "\r\nConnection: close\r\n\r\n";
        if (!sendAll(client, status)) return;
        const std::string body = reply.body.substr(0, reply.cutAfter);
        if (reply.trickleBytes == 0) {
            sendAll(client, body);
            return;
        }
        // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
        for (std::size_t at = 0; at < body.size() && !stopping_; at += reply.trickleBytes) {
            if (!sendAll(client, body.substr(at, reply.trickleBytes))) return;
            if (closedByPeer(client, static_cast<int>(reply.trickleEvery.count()))) return;
        }
    }
    bool sendAll(int client, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would by default end the test program. A send may take only part of the data, hence
            // the loop.
            const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Waits up to the time for the client to close its end.
    static bool closedByPeer(int client, int milliseconds) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[256];
        // Bytes from the client are thrown away and count as still open, so the wait can end
        // early. Zero bytes mean an orderly close, and errors such as a reset count as closed too.
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }

    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the server's thread reads it without the lock.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
};
