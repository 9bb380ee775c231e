#pragma once
// The one request the relay reads: the frontend's WebSocket handshake. It is
// checked (our page's origin, our path, an upgrade) and rewritten for the
// target, which must not see an origin it would refuse.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpel::relay {

// A request head longer than this is refused; the frontend's handshake is well under 1 KiB.
inline constexpr std::size_t HANDSHAKE_HEAD_LIMIT = 8 * 1024;

struct HandshakeRules {
    std::string path;                          // the only path accepted, "/…"
    std::vector<std::string> allowed_origins;  // the embedded frontend's origins, exact
};

// Where the accepted handshake goes: the target's own Host and path.
struct HandshakeDestination {
    std::string authority;  // "host:port"
    std::string path;       // "/…"
};

struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
};

// The end of a request head in `received` (the index past its blank line), or
// npos while it is incomplete.
std::size_t request_head_end(std::string_view received);

// `head` (through its blank line) checked against `rules`: the request for the
// target (same headers in the same order, without Origin, Host naming the
// target, the target's path), or why it is refused.
std::variant<std::string, Refused> rewrite_handshake(std::string_view head, const HandshakeRules& rules,
                                                      const HandshakeDestination& destination);

// What a refused client gets before the connection closes.
inline constexpr std::string_view FORBIDDEN_RESPONSE =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace vorpel::relay
