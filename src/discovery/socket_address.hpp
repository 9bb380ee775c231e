#pragma once
// Turning an inspector address ("127.0.0.1:9229", "[::1]:9229", "localhost:9229")
// into the socket addresses to connect to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

// The literal forms "a.b.c.d:port", "[v6]:port" and "[v6%scope]:port", which
// need no resolver; nothing for any other text.
std::optional<platform::IpEndpoint> parse_literal_socket_address(std::string_view text);

struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostAndPort&) const = default;
};

// Splits at the last ':'. Fails with "invalid socket address" when there is no
// ':' and with "invalid port value" unless the port is an optional '+' and
// decimal digits worth 0 to 65535. The host may itself hold colons.
base::Result<HostAndPort> split_host_and_port(std::string_view text);

// The ordered list of socket addresses for `address`: the literal itself, or
// what the system resolver gives for its host part.
base::Result<std::vector<platform::IpEndpoint>> resolve_socket_addresses(std::string_view address);

}  // namespace vorpel::discovery
