/*
 * Turns "host:port" text into the endpoints to connect to. A numeric address is parsed here by
 * hand and gives exactly one endpoint without asking the resolver. Text that is not such a literal
 * is split at its last colon and its host is resolved, so a refused literal is not yet an error.
 * The parsers report failure as an empty optional, and only the split and the resolver produce
 * messages.
 */
#include "discovery/socket_address.hpp"

#include <charconv>

#include "text/hex.hpp"

namespace vorpel::discovery {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only (no sign), at most `max_value`.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t max_value) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value stays within 32 bits before the next
        // multiplication and digits of any length cannot overflow. Leading zeros pass: "0080" is
        // 80.
        if (value > max_value) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Dotted decimal: four parts of 1 to 3 digits, no leading zero, each at most 255.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const auto dot = text.find('.');
        // Exactly three dots are required: "1.2.3" fails at i = 2 for want of a dot, and
        // "1.2.3.4.5" fails at i = 3 because one is left.
        if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
        const std::string_view part = text.substr(0, dot);
        if (part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        const auto value = parse_decimal(part, 255);
        if (!value) return std::nullopt;
        octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*value);
        text = i < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return octets;
}

// Groups of 1 to 4 hex digits separated by ':'.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view text, bool allow_trailing_ipv4,
                                                      bool& ended_in_ipv4, std::array<std::uint8_t, 4>& ipv4) {
    std::vector<std::uint16_t> groups;
    ended_in_ipv4 = false;
    // No groups is a valid result, since either side of "::" may be empty, as the left side of
    // "::1" is.
    if (text.empty()) return groups;
    while (true) {
        const auto colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        // Only the last part, with no colon after it, may be dotted decimal. It is returned in
        // ipv4 and not in groups, so the caller has to count it as two more groups.
        if (colon == std::string_view::npos && allow_trailing_ipv4 && part.find('.') != std::string_view::npos) {
            const auto octets = parse_ipv4(part);
            if (!octets) return std::nullopt;
            ipv4 = *octets;
            ended_in_ipv4 = true;
            return groups;
        }
        // An empty part comes from a stray colon: in "1:::2" the text after the gap is ":2", which
        // fails here. The limit of four digits keeps the value within 16 bits.
        if (part.empty() || part.size() > 4) return std::nullopt;
        std::uint16_t value = 0;
        for (char c : part) {
            const int digit = text::hex_digit_value(c);
            if (digit < 0) return std::nullopt;
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        groups.push_back(value);
        if (colon == std::string_view::npos) return groups;
        text = text.substr(colon + 1);
    }
}

// RFC 4291 text form, with "::" at most once and an optional trailing IPv4 part.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    const auto gap = text.find("::");
    std::array<std::uint8_t, 4> ipv4{};
    bool head_ipv4 = false, tail_ipv4 = false;
    std::vector<std::uint16_t> head, tail;
    // Without a gap all groups go into tail, and the exact total of eight makes the tail start at
    // byte 0 below.
    if (gap == std::string_view::npos) {
        auto groups = parse_groups(text, true, tail_ipv4, ipv4);
        if (!groups) return std::nullopt;
        tail = std::move(*groups);
        if (tail.size() + (tail_ipv4 ? 2 : 0) != 8) return std::nullopt;
    } else {
        const std::string_view after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos) return std::nullopt;
        // No IPv4 part is allowed before the gap, because it may stand only at the very end. So
        // only the second call can write ipv4.
        auto before_groups = parse_groups(text.substr(0, gap), false, head_ipv4, ipv4);
        auto after_groups = parse_groups(after, true, tail_ipv4, ipv4);
        if (!before_groups || !after_groups) return std::nullopt;
        head = std::move(*before_groups);
        tail = std::move(*after_groups);
        // "::" stands for at least one group of zeros.
        if (head.size() + tail.size() + (tail_ipv4 ? 2 : 0) > 7) return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t index = 0;
    for (auto group : head) {
        bytes[index++] = static_cast<std::uint8_t>(group >> 8);
        bytes[index++] = static_cast<std::uint8_t>(group & 0xFF);
    }
    index = 16 - tail.size() * 2 - (tail_ipv4 ? 4 : 0);
    for (auto group : tail) {
        bytes[index++] = static_cast<std::uint8_t>(group >> 8);
        bytes[index++] = static_cast<std::uint8_t>(group & 0xFF);
    }
    if (tail_ipv4) {
        for (auto octet : ipv4) bytes[index++] = octet;
    }
    return bytes;
}

}  // namespace

std::optional<platform::IpEndpoint> parse_literal_socket_address(std::string_view text) {
    platform::IpEndpoint endpoint;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // The brackets keep the address's colons apart from the one before the port, which must
        // follow the closing bracket directly.
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
        std::string_view inside = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
        if (const auto percent = inside.find('%'); percent != std::string_view::npos) {
            // The scope must be a number: "[fe80::1%3]:9229" gives scope 3, while an interface
            // name after '%' makes the text no literal.
            const auto scope = parse_decimal(inside.substr(percent + 1), UINT32_MAX);
            if (!scope) return std::nullopt;
            endpoint.scope_id = *scope;
            inside = inside.substr(0, percent);
        }
        const auto address = parse_ipv6(inside);
        if (!address) return std::nullopt;
        endpoint.family = platform::IpFamily::v6;
        endpoint.address = *address;
    } else {
        const auto colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        // An IPv6 address without brackets ends here, since the text before its first colon is not
        // dotted decimal.
        const auto address = parse_ipv4(text.substr(0, colon));
        if (!address) return std::nullopt;
        endpoint.family = platform::IpFamily::v4;
        // An IPv4 address takes the first four bytes of the address array it shares with IPv6.
        std::copy(address->begin(), address->end(), endpoint.address.begin());
        port_text = text.substr(colon + 1);
    }
    const auto port = parse_decimal(port_text, 65535);
    if (!port) return std::nullopt;
    endpoint.port = static_cast<std::uint16_t>(*port);
    return endpoint;
}

base::Result<HostAndPort> split_host_and_port(std::string_view text) {
    // The last colon divides, so earlier ones stay in the host. The host is not checked here and
    // may be empty.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return base::fail("invalid socket address");
    std::string_view port_text = text.substr(colon + 1);
    if (!port_text.empty() && port_text.front() == '+') port_text.remove_prefix(1);
    const auto port = parse_decimal(port_text, 65535);
    if (!port) return base::fail("invalid port value");
    return HostAndPort{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(*port)};
}

base::Result<std::vector<platform::IpEndpoint>> resolve_socket_addresses(std::string_view address) {
    // Literals come first, so a numeric address never waits for a name lookup.
    if (auto literal = parse_literal_socket_address(address)) return std::vector{*literal};
    auto split = split_host_and_port(address);
    if (!split) return std::unexpected(std::move(split.error()));
    auto resolved = platform::resolve_host(split->host, split->port);
    if (!resolved) return base::fail(std::move(resolved.error()));
    return std::move(*resolved);
}

}  // namespace vorpel::discovery
