// A small HTTP server on the loopback address for one test: fixed answers by
// path, an error status, or a stalled answer. It serves one connection at a
// time and stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        bool stall = false;  // accepts and never answers
        std::string type = "application/octet-stream";
    };
    struct Request {
        std::string path;
        std::string userAgent;
    };

    LoopbackHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackHttpServer() {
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
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

    // The address of a loopback port on which nothing listens.
    static std::string closedUrl() {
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
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }
    void serve(int client) {
        std::string head;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_ &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        const std::size_t space = head.find(' ');
        if (space != std::string::npos)
            request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        const std::size_t agent = head.find("User-Agent: ");
        if (agent != std::string::npos)
            request.userAgent = head.substr(agent + 12, head.find("\r\n", agent) - agent - 12);
        Reply reply{404, "not here", false};
        {
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(request);
            const auto it = replies_.find(request.path.substr(0, request.path.find('?')));
            if (it != replies_.end()) reply = it->second;
        }
        if (reply.stall) {
            while (!stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        const std::string answer = "HTTP/1.1 " + std::to_string(reply.status) +
                                   (reply.status < 400 ? " OK" : " Error") +
                                   "\r\nContent-Type: " + reply.type +
                                   "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + reply.body;
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n =
                ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
};
