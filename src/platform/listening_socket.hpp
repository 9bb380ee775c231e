#pragma once
// A TCP listening socket on the loopback interface, for connections from this
// machine only (the window's own page). Non-blocking, like the connections it hands out.

#include <cstdint>
#include <optional>

#include "platform/platform_result.hpp"
#include "platform/sockets.hpp"

namespace vorpel::platform {

class ListeningSocket {
public:
    // Listens on 127.0.0.1 at a port the system picks; child processes do not inherit it.
    static PlatformResult<ListeningSocket> listen_on_loopback();

    std::uint16_t port() const { return port_; }

    // One accepted connection, non-blocking and not inherited; nothing when none is waiting.
    PlatformResult<std::optional<NonblockingConnection>> accept_one();

    // The system's socket, for waiting on it (readable: a connection is waiting).
    std::intptr_t handle() const { return handle_.get(); }

private:
    ListeningSocket(SocketHandle handle, std::uint16_t port) : handle_(std::move(handle)), port_(port) {}
    SocketHandle handle_;
    std::uint16_t port_;
};

}  // namespace vorpel::platform
