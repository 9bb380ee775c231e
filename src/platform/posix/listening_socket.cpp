/*
 * Opens a listening socket on a port the system picks, then hands out waiting connections one call
 * at a time without blocking. Failures come back as the system's error text.
 */
#include "platform/listening_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {

PlatformResult<ListeningSocket> ListeningSocket::listen_on_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    SocketHandle handle(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // When bind fails, listen is not called, so errno still belongs to the step that failed.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    // Port 0 asked the system to choose; its choice is read back here, in network byte order.
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(system_error_text(errno));
    return ListeningSocket(std::move(handle), ntohs(address.sin_port));
}

PlatformResult<std::optional<NonblockingConnection>> ListeningSocket::accept_one() {
    int fd;
    do {
        // The flags are given again because an accepted socket does not take them from the
        // listening one on Linux.
        fd = ::accept4(static_cast<int>(handle_.get()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A connection reset while it waited is gone; the next one may be fine.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::nullopt;
        return std::unexpected(system_error_text(errno));
    }
    return NonblockingConnection::adopt(SocketHandle(fd));
}

}  // namespace vorpel::platform
