/*
 * Opens a TCP listener that only this machine can reach and hands out its connections one at a
 * time without blocking. listen_on_loopback lets the system choose the port and reads it back for
 * the ListeningSocket it returns. accept_one is then meant to be called repeatedly: it gives a
 * connection, nothing when none is ready, or an error.
 */
#include "platform/listening_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/system_error.hpp"

namespace vorpel::platform {
namespace {

std::string last_socket_error() { return system_error_text(static_cast<std::uint32_t>(::WSAGetLastError())); }

}  // namespace

PlatformResult<ListeningSocket> ListeningSocket::listen_on_loopback() {
    // Winsock is started by the first connection or resolution; a relay may come first.
    static const int started = [] {
        // WSAStartup returns its error code directly; WSAGetLastError is not usable before it
        // succeeds. The static keeps the result, so a failure is reported again on later calls
        // without another try.
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) return std::unexpected(system_error_text(static_cast<std::uint32_t>(started)));
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return std::unexpected(last_socket_error());
    // Owned from here on, before the next call that can fail, so that an early return does not
    // leave the socket without an owner.
    SocketHandle handle(static_cast<std::intptr_t>(socket));
    // Without it another process could bind the same port and take our connections.
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    u_long nonblocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonblocking) != 0) return std::unexpected(last_socket_error());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port at bind; getsockname below tells which one it chose.
    address.sin_port = 0;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, SOMAXCONN) != 0) {
        return std::unexpected(last_socket_error());
    }
    int length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(last_socket_error());
    return ListeningSocket(std::move(handle), ::ntohs(address.sin_port));
}

PlatformResult<std::optional<NonblockingConnection>> ListeningSocket::accept_one() {
    const SOCKET accepted = ::accept(static_cast<SOCKET>(handle_.get()), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        // WSAECONNRESET means that a peer gave up before it was accepted. That concerns one
        // connection, not the listener, so it counts as nothing to accept.
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) return std::nullopt;
        return std::unexpected(last_socket_error());
    }
    SocketHandle handle(static_cast<std::intptr_t>(accepted));
    u_long nonblocking = 1;
    // Set on the accepted socket itself, as NonblockingConnection relies on calls returning
    // WSAEWOULDBLOCK instead of waiting.
    if (::ioctlsocket(accepted, FIONBIO, &nonblocking) != 0) return std::unexpected(last_socket_error());
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    return NonblockingConnection::adopt(std::move(handle));
}

}  // namespace vorpel::platform
