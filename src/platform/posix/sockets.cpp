/*
 * Resolves host names and drives TCP connections without blocking, by wrapping the BSD socket
 * calls. An endpoint from resolve_host goes to start_connect; the caller then waits for
 * writability and asks connect_result until it says true, after which send_some and receive_some
 * move bytes. Waiting is left to the caller: an empty optional means wait and call again, while an
 * unexpected value carries the system's error text. Only the name lookup can block.
 */
#include "platform/sockets.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {
namespace {

// Returns the length that belongs to the chosen family, since connect takes it along with the
// generic storage. The address bytes are in network order already and are copied as they are; only
// the port needs htons.
socklen_t to_sockaddr(const IpEndpoint& endpoint, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (endpoint.family == IpFamily::v4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(endpoint.port);
        std::memcpy(&v4.sin_addr, endpoint.address.data(), 4);
        return sizeof v4;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(endpoint.port);
    std::memcpy(&v6.sin6_addr, endpoint.address.data(), 16);
    v6.sin6_scope_id = endpoint.scope_id;
    return sizeof v6;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

PlatformResult<std::vector<IpEndpoint>> resolve_host(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        // For EAI_SYSTEM the real cause is in errno, so it must be read before any other call.
        if (status == EAI_SYSTEM) return std::unexpected(system_error_text(errno));
        return std::unexpected(std::string(::gai_strerror(status)));
    }
    // Frees the list on every way out, including an exception from push_back.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    std::vector<IpEndpoint> endpoints;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        IpEndpoint endpoint;
        endpoint.port = port;
        if (entry->ai_family == AF_INET) {
            endpoint.family = IpFamily::v4;
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(endpoint.address.data(), &v4->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            endpoint.family = IpFamily::v6;
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            std::memcpy(endpoint.address.data(), &v6->sin6_addr, 16);
            endpoint.scope_id = v6->sin6_scope_id;
        } else {
            continue;
        }
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

void SocketHandle::close() {
    // Resetting to NONE makes a second call harmless, as when a moved-from handle is destroyed.
    if (value_ != NONE) ::close(static_cast<int>(value_));
    value_ = NONE;
}

PlatformResult<NonblockingConnection> NonblockingConnection::start_connect(const IpEndpoint& endpoint) {
    sockaddr_storage storage;
    const socklen_t length = to_sockaddr(endpoint, storage);
    // Setting both flags in the socket call leaves no moment in which another thread's fork and
    // exec could inherit the descriptor.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    // From here the handle owns fd, so the error return below closes it; the error text is built
    // before that close can change errno.
    NonblockingConnection connection{SocketHandle(fd)};
    // After EINTR the connect carries on in the background, just as after EINPROGRESS, so it must
    // not be issued again.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == -1 && errno != EINPROGRESS &&
        errno != EINTR) {
        return std::unexpected(system_error_text(errno));
    }
    return connection;
}

PlatformResult<bool> NonblockingConnection::connect_result() {
    pollfd entry{static_cast<int>(handle_.get()), POLLOUT, 0};
    if (::poll(&entry, 1, 0) < 0) return errno == EINTR ? PlatformResult<bool>(false) : std::unexpected(system_error_text(errno));
    if (entry.revents == 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    // A failed connect also makes poll report the socket; SO_ERROR tells the two outcomes apart.
    // Reading it clears it, so the first failure returned is the one to act on.
    if (::getsockopt(static_cast<int>(handle_.get()), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    if (error != 0) return std::unexpected(system_error_text(error));
    return true;
}

PlatformResult<std::optional<std::size_t>> NonblockingConnection::send_some(std::span<const std::byte> bytes) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process. Fewer bytes than offered may be taken, and the caller sends
        // the rest.
        sent = ::send(static_cast<int>(handle_.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (would_block(errno)) return std::nullopt;
        return std::unexpected(system_error_text(errno));
    }
    return static_cast<std::size_t>(sent);
}

PlatformResult<std::optional<std::size_t>> NonblockingConnection::receive_some(std::span<std::byte> buffer) {
    ssize_t received;
    do {
        // An empty buffer would also give 0, which callers read as the end of the stream, so pass
        // at least one byte.
        received = ::recv(static_cast<int>(handle_.get()), buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (would_block(errno)) return std::nullopt;
        return std::unexpected(system_error_text(errno));
    }
    return static_cast<std::size_t>(received);
}

}  // namespace vorpel::platform
