#pragma once
// Non-blocking TCP client sockets and name resolution.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

enum class IpFamily { v4, v6 };

struct IpEndpoint {
    IpFamily family = IpFamily::v4;
    // Network byte order; an IPv4 address uses the first 4 bytes.
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    std::uint32_t scope_id = 0;  // IPv6 only
    bool operator==(const IpEndpoint&) const = default;
};

// Asks the system resolver for `host` (no family preference, stream sockets).
// Entries that are neither IPv4 nor IPv6 are skipped; each gets `port`.
// A resolver failure carries the resolver's own message.
PlatformResult<std::vector<IpEndpoint>> resolve_host(const std::string& host, std::uint16_t port);

// A socket of the system (a file descriptor, or a SOCKET on Windows), closed
// when destroyed.
class SocketHandle {
public:
    static constexpr std::intptr_t NONE = -1;  // INVALID_SOCKET too

    SocketHandle() = default;
    explicit SocketHandle(std::intptr_t value) : value_(value) {}
    SocketHandle(SocketHandle&& other) noexcept : value_(std::exchange(other.value_, NONE)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) {
            close();
            value_ = std::exchange(other.value_, NONE);
        }
        return *this;
    }
    ~SocketHandle() { close(); }

    std::intptr_t get() const { return value_; }

private:
    void close();
    std::intptr_t value_ = NONE;
};

// What a caller of a non-blocking socket waits for before its next call.
// readable_or_writable: either will do (a relay that both sends and receives on one socket).
enum class SocketReadiness { readable, writable, readable_or_writable };

// What a passive component (the relay, the launcher) waits for on one of its
// sockets before its next advance().
struct SocketWait {
    std::intptr_t socket;
    SocketReadiness readiness;
};

// A non-blocking TCP stream socket that child processes do not inherit; closed
// when destroyed. No call blocks: an operation that would have to wait says so,
// and the caller waits for the socket (handle()) on its event loop.
class NonblockingConnection {
public:
    // Creates the socket and starts connecting; the connect completes later
    // (wait until writable, then ask connect_result).
    static PlatformResult<NonblockingConnection> start_connect(const IpEndpoint& endpoint);
    // Takes over a socket that is connected and non-blocking already (an accepted one).
    static NonblockingConnection adopt(SocketHandle handle) { return NonblockingConnection(std::move(handle)); }

    // true once connected, false while the connect is still under way; the
    // system error when it failed.
    PlatformResult<bool> connect_result();
    // One send call: the count of bytes accepted, or nothing when it would block.
    PlatformResult<std::optional<std::size_t>> send_some(std::span<const std::byte> bytes);
    // One receive call: the count of bytes (0: the peer ended the stream), or
    // nothing when no data is there yet.
    PlatformResult<std::optional<std::size_t>> receive_some(std::span<std::byte> buffer);

    // The system's socket (a file descriptor, or a SOCKET on Windows), for waiting on it.
    std::intptr_t handle() const { return handle_.get(); }

private:
    explicit NonblockingConnection(SocketHandle handle) : handle_(std::move(handle)) {}
    SocketHandle handle_;
};

}  // namespace vorpel::platform
