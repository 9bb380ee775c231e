// A test-only loopback HTTP/1.1 server that answers every request through
// serve_frontend_request, so that a real browser can load the embedded
// frontend. Never part of the program; POSIX only.
//
// Usage: frontend_bridge            listens on 127.0.0.1, on a free port
// Prints "listening on <port>" once, then "<METHOD> <target> <status>" for
// each request answered, one line each, flushed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "assets/frontend_handler.hpp"

namespace vorpel::assets {
namespace {

std::mutex log_mutex;

void log_line(const std::string& line) {
    const std::lock_guard lock(log_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads up to the end of the request head; the body, if any, is not needed.
bool read_head(int fd, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 || head.size() > 65536) {
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

std::string_view reason_for(std::uint16_t status) {
    return status == 200 ? "OK" : status == 404 ? "Not Found" : "Other";
}

void answer(int fd) {
    // A preconnected socket that never sends a request must not hang around.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    if (!read_head(fd, head)) {
        ::close(fd);
        return;
    }
    const std::string request_line = head.substr(0, head.find("\r\n"));
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) {
        ::close(fd);
        return;
    }
    SchemeRequest request;
    request.method = request_line.substr(0, first_space);
    const std::string target = request_line.substr(first_space + 1, second_space - first_space - 1);
    request.uri = "devtools://localhost" + target;
    const bool is_head = request.method == "HEAD";
    const std::string method = request.method;

    serve_frontend_request("bridge", std::move(request), [&](SchemeResponse response) {
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                            std::string(reason_for(response.status)) + "\r\n";
        for (const auto& [name, value] : response.headers) {
            reply += std::string(name) + ": " + std::string(value) + "\r\n";
        }
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (send_all(fd, reply) && !is_head) {
            send_all(fd, {reinterpret_cast<const char*>(response.body.data()), response.body.size()});
        }
        log_line(method + " " + target + " " + std::to_string(response.status));
    });
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

int serve() {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 64) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("frontend_bridge");
        return 1;
    }
    log_line("listening on " + std::to_string(ntohs(address.sin_port)));
    for (;;) {
        const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            std::thread(answer, fd).detach();
        }
    }
}

}  // namespace
}  // namespace vorpel::assets

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    return vorpel::assets::serve();
}
