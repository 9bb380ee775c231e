#include "discovery/socket_address.hpp"

#include <gtest/gtest.h>

namespace vorpel::discovery {
namespace {

using platform::IpEndpoint;
using platform::IpFamily;

IpEndpoint v4(std::array<std::uint8_t, 4> octets, std::uint16_t port) {
    IpEndpoint endpoint;
    endpoint.family = IpFamily::v4;
    // The address field has room for the 16 bytes of IPv6; an IPv4 address fills the first four,
    // and the rest stay as IpEndpoint initialises them.
    std::copy(octets.begin(), octets.end(), endpoint.address.begin());
    endpoint.port = port;
    return endpoint;
}

IpEndpoint v6(std::array<std::uint8_t, 16> bytes, std::uint16_t port, std::uint32_t scope = 0) {
    return IpEndpoint{IpFamily::v6, bytes, port, scope};
}

TEST(SocketAddress, LiteralForms) {
    const std::array<std::uint8_t, 16> loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // An IPv4-mapped address stays in the v6 family: ff ff and then the four octets end the 16
    // bytes.
    const std::array<std::uint8_t, 16> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 0, 1};
    const std::array<std::uint8_t, 16> full{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0xab, 0xcd};
    const std::array<std::uint8_t, 16> link{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // IPv6 needs brackets here, and a zone after the percent sign must be a number: "%3" becomes
    // scope 3, "%eth0" is no literal. An octet with a leading zero is refused, as is a port above
    // 65535.
    const std::vector<std::pair<std::string, std::optional<IpEndpoint>>> cases = {
        {"127.0.0.1:9229", v4({127, 0, 0, 1}, 9229)},
        {"0.0.0.0:0", v4({0, 0, 0, 0}, 0)},
        {"255.255.255.255:65535", v4({255, 255, 255, 255}, 65535)},
        {"[::1]:9229", v6(loopback6, 9229)},
        {"[::ffff:192.168.0.1]:80", v6(mapped, 80)},
        {"[2001:db8:1:2:3:4:5:abcd]:1", v6(full, 1)},
        {"[2001:DB8:1:2:3:4:5:ABCD]:1", v6(full, 1)},
        {"[fe80::1%3]:9229", v6(link, 9229, 3)},
        // Not literal: these go to the resolver (or fail there).
        {"::1:9229", std::nullopt},
        {"localhost:9229", std::nullopt},
        {"127.0.0.1:+9229", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"256.0.0.1:1", std::nullopt},
        {"01.2.3.4:1", std::nullopt},
        {"1.2.3:1", std::nullopt},
        {"1.2.3.4.5:1", std::nullopt},
        {"[::1]", std::nullopt},
        {"[::1]9229", std::nullopt},
        {"[1:2:3:4:5:6:7:8:9]:1", std::nullopt},
        {"[1::2::3]:1", std::nullopt},
        {"[fe80::1%eth0]:1", std::nullopt},
        {"[12345::]:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_literal_socket_address(text), expected);
    }
}

TEST(SocketAddress, SplitAtLastColon) {
    struct Case {
        std::string text;
        std::optional<HostAndPort> split;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"localhost:9229", HostAndPort{"localhost", 9229}, ""},
        {"localhost:+9229", HostAndPort{"localhost", 9229}, ""},
        {"localhost:0", HostAndPort{"localhost", 0}, ""},
        {"localhost:065535", HostAndPort{"localhost", 65535}, ""},
        {"::1:9229", HostAndPort{"::1", 9229}, ""},
        {"http://h:1", HostAndPort{"http://h", 1}, ""},
        {":80", HostAndPort{"", 80}, ""},
        {"localhost", std::nullopt, "invalid socket address"},
        {"", std::nullopt, "invalid socket address"},
        {"localhost:", std::nullopt, "invalid port value"},
        {"localhost:70000", std::nullopt, "invalid port value"},
        {"localhost:65536", std::nullopt, "invalid port value"},
        {"localhost:+", std::nullopt, "invalid port value"},
        {"localhost:-1", std::nullopt, "invalid port value"},
        {"localhost:9229x", std::nullopt, "invalid port value"},
        {"localhost:++1", std::nullopt, "invalid port value"},
        {"h:99999999999999999999999", std::nullopt, "invalid port value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto split = split_host_and_port(c.text);
        if (c.split) {
            ASSERT_TRUE(split.has_value());
            EXPECT_EQ(*split, *c.split);
        } else {
            ASSERT_FALSE(split.has_value());
            // Comparing the whole chain also fixes that the message stands alone, with no outer
            // context added.
            EXPECT_EQ(split.error().chain(), std::vector<std::string>{c.error});
        }
    }
}

TEST(SocketAddress, ResolvesLiteralWithoutResolverAndNamesWithIt) {
    auto literal = resolve_socket_addresses("[::1]:9229");
    ASSERT_TRUE(literal.has_value());
    ASSERT_EQ(literal->size(), 1u);
    EXPECT_EQ(literal->front().family, IpFamily::v6);

    auto named = resolve_socket_addresses("localhost:9229");
    ASSERT_TRUE(named.has_value());
    ASSERT_FALSE(named->empty());
    // A name may resolve to several addresses, in an order that depends on the system, so only the
    // port is checked on each.
    for (const auto& endpoint : *named) EXPECT_EQ(endpoint.port, 9229);

    // The .invalid domain is reserved and never has an address, so this lookup fails on a network
    // that follows the standard. The error's wording is left open; only its single entry is
    // checked.
    auto bad = resolve_socket_addresses("no-such-host.invalid:1");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().chain().size(), 1u);
}

}  // namespace
}  // namespace vorpel::discovery
