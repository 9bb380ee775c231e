/*
 * Resolves host names and runs TCP connections that never wait inside a call. A connection begins
 * with start_connect, which usually returns before the peer has answered; connect_result is then
 * polled until it gives true or an error, after which send_some and receive_some move bytes. In
 * these two an empty optional means "not now, try again later", while an error ends the attempt.
 * Winsock starts on the first resolution or connection, and failures carry the system's error
 * text.
 */
#include "platform/sockets.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/win32/system_error.hpp"

namespace vorpel::platform {
namespace {

// Winsock 2.2 is started once, on first use, and stays started for the rest
// of the process.
PlatformResult<void> start_winsock() {
    // A failed start is remembered too: each later call returns the same error without trying
    // again.
    static const int status = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (status != 0) return std::unexpected(system_error_text(static_cast<std::uint32_t>(status)));
    return {};
}

std::string last_socket_error() { return system_error_text(static_cast<std::uint32_t>(::WSAGetLastError())); }

// Fills `storage` with the endpoint in the system's layout and returns the length that connect
// needs for that family. The port is turned to network byte order; the address bytes are copied as
// they are, already in that order.
int to_sockaddr(const IpEndpoint& endpoint, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (endpoint.family == IpFamily::v4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = ::htons(endpoint.port);
        std::memcpy(&v4.sin_addr, endpoint.address.data(), 4);
        return sizeof v4;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = ::htons(endpoint.port);
    std::memcpy(&v6.sin6_addr, endpoint.address.data(), 16);
    // A link-local IPv6 address is ambiguous without its scope, which names the interface to use.
    v6.sin6_scope_id = endpoint.scope_id;
    return sizeof v6;
}

SOCKET as_socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

// Blocks until the name is resolved. The endpoints keep the order getaddrinfo gave them, and the
// list can be empty if it holds neither IPv4 nor IPv6 entries.
PlatformResult<std::vector<IpEndpoint>> resolve_host(const std::string& host, std::uint16_t port) {
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::unexpected(last_socket_error());
    // Frees the whole chain on every way out, also when push_back throws; `entry` below only walks
    // it.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    std::vector<IpEndpoint> endpoints;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        IpEndpoint endpoint;
        // getaddrinfo was given no service, so its own entries carry port 0 and the caller's port
        // is filled in here.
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
    if (value_ != NONE) ::closesocket(as_socket(value_));
    // Reset so that a second close does nothing. Windows reuses socket values, and closing twice
    // could hit a socket opened since.
    value_ = NONE;
}

PlatformResult<NonblockingConnection> NonblockingConnection::start_connect(const IpEndpoint& endpoint) {
    if (auto started = start_winsock(); !started) return std::unexpected(started.error());
    sockaddr_storage storage;
    const int length = to_sockaddr(endpoint, storage);
    const SOCKET handle = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) return std::unexpected(last_socket_error());
    NonblockingConnection connection{SocketHandle(static_cast<std::intptr_t>(handle))};
    u_long nonblocking = 1;
    // Must come before connect, which would otherwise wait until the peer answers or the attempt
    // times out.
    if (::ioctlsocket(handle, FIONBIO, &nonblocking) != 0) return std::unexpected(last_socket_error());
    // WSAEWOULDBLOCK is the normal answer here: the attempt goes on in the background and
    // connect_result tells how it ended. An attempt that succeeds at once is returned the same
    // way.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&storage), length) == SOCKET_ERROR &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        return std::unexpected(last_socket_error());
    }
    return connection;
}

// Gives true once connected, false while the attempt is still under way, and an error when it
// failed.
PlatformResult<bool> NonblockingConnection::connect_result() {
    // Winsock reports a failed connect in the exception set, a finished one in the write set.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(as_socket(handle_.get()), &writable);
    FD_SET(as_socket(handle_.get()), &failed);
    timeval no_wait{0, 0};
    // A zero timeout makes select a mere poll. It leaves in the sets only the sockets that are
    // ready, which the FD_ISSET tests rely on; Winsock ignores the first argument.
    if (::select(0, nullptr, &writable, &failed, &no_wait) == SOCKET_ERROR) return std::unexpected(last_socket_error());
    if (FD_ISSET(as_socket(handle_.get()), &failed)) {
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(as_socket(handle_.get()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
            return std::unexpected(last_socket_error());
        }
        // The exception set already says that the connect failed, so an error code of 0 must not
        // read as success: a refused connection is reported instead.
        return std::unexpected(system_error_text(static_cast<std::uint32_t>(error != 0 ? error : WSAECONNREFUSED)));
    }
    return FD_ISSET(as_socket(handle_.get()), &writable) != 0;
}

// May take fewer bytes than given, so the caller must go on from the returned count. Nothing is
// returned when the send buffer is full.
PlatformResult<std::optional<std::size_t>> NonblockingConnection::send_some(std::span<const std::byte> bytes) {
    // send takes an int; a larger span is cut to INT_MAX instead of wrapping to a negative length.
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = ::send(as_socket(handle_.get()), reinterpret_cast<const char*>(bytes.data()), length, 0);
    if (sent == SOCKET_ERROR) {
        if (::WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
        return std::unexpected(last_socket_error());
    }
    return static_cast<std::size_t>(sent);
}

// Given a buffer that is not empty, a count of 0 means the end of the stream: the peer has
// finished sending. Nothing returned means that no bytes have arrived yet.
PlatformResult<std::optional<std::size_t>> NonblockingConnection::receive_some(std::span<std::byte> buffer) {
    const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    const int received = ::recv(as_socket(handle_.get()), reinterpret_cast<char*>(buffer.data()), length, 0);
    if (received == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return std::nullopt;
        // Receiving was already shut down on this socket, so no more bytes can come: the same end
        // of stream as an orderly close.
        if (error == WSAESHUTDOWN) return std::size_t{0};
        return std::unexpected(last_socket_error());
    }
    return static_cast<std::size_t>(received);
}

}  // namespace vorpel::platform
