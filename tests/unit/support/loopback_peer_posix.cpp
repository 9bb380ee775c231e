/*
 * Runs a small scripted TCP server on a background thread. The constructor binds a port and starts
 * the thread, which takes one connection at a time, collects its request head, passes it to the
 * test's callback and sends what comes back. The recorded requests are shared with the test's
 * thread under a mutex, while the held connections belong to the serving thread until the
 * destructor has joined it.
 */
#include "loopback_peer.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vorpel::test {
namespace {

constexpr int POLL_MS = 10;

// The zeroed address asks for port 0, so the kernel picks a free port at bind and getsockname has
// to read back which one it was.
std::pair<int, std::uint16_t> listen_on_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no loopback listener");
    }
    return {fd, ntohs(address.sin_port)};
}

bool wait_readable(int fd, const std::atomic<bool>& stop) {
    pollfd entry{fd, POLLIN, 0};
    while (!stop) {
        // A hang-up or socket error also counts as readable, and the caller's next call reports
        // it. A timeout only rechecks the flag, so a stop is noticed after about POLL_MS.
        if (::poll(&entry, 1, POLL_MS) > 0) return true;
    }
    return false;
}

}  // namespace

LoopbackPeer::LoopbackPeer(Answer answer, std::size_t piece) : answer_(std::move(answer)), piece_(piece) {
    std::tie(listener_, port_) = listen_on_loopback();
    thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    stop_ = true;
    // Joined before any close, because the thread may still be polling these descriptors or adding
    // to held_.
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listener_);
}

platform::IpEndpoint LoopbackPeer::endpoint() const {
    platform::IpEndpoint endpoint;
    endpoint.address = {127, 0, 0, 1};
    endpoint.port = port_;
    return endpoint;
}

std::string LoopbackPeer::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

platform::IpEndpoint LoopbackPeer::refusing_endpoint() {
    // Bound but not listening: the port stays ours, and a connect is refused.
    static const std::uint16_t port = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);  // the socket stays open, holding the port, for the whole run
    }();
    platform::IpEndpoint endpoint;
    endpoint.address = {127, 0, 0, 1};
    endpoint.port = port;
    return endpoint;
}

void LoopbackPeer::serve() {
    while (wait_readable(listener_, stop_)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) answer(connection);
    }
}

void LoopbackPeer::answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && wait_readable(connection, stop_)) {
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    {
        // Recorded before the reply goes out, so a client that has its reply can count on finding
        // its request here. A head cut short by a hang-up or a stop is recorded as far as it came.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const std::optional<std::string> reply = answer_(request);
    if (!reply) {
        held_.push_back(connection);
        return;
    }
    // With piece 3, a reply of 10 bytes goes out as 3, 3, 3 and 1. An empty reply makes the step
    // 0, but the loop then never runs.
    const std::size_t piece = piece_ == 0 ? reply->size() : piece_;
    for (std::size_t at = 0; at < reply->size(); at += piece) {
        ::send(connection, reply->data() + at, std::min(piece, reply->size() - at), MSG_NOSIGNAL);
        if (piece_ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(connection);
}

}  // namespace vorpel::test
