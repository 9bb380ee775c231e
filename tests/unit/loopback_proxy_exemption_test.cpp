#include "window/loopback_proxy_exemption.hpp"

#include <gtest/gtest.h>

namespace vorpel::window {
namespace {

TEST(LoopbackProxyExemption, LoopbackIsAddedOnceToWhatTheUserListed) {
    struct Case {
        std::string_view no_proxy;
        std::string_view exempt;
    };
    const Case cases[] = {
        {"", "127.0.0.1,localhost,::1"},
        {"example.com", "example.com,127.0.0.1,localhost,::1"},
        {" example.com, .corp ", "example.com, .corp,127.0.0.1,localhost,::1"},
        {"LOCALHOST,127.0.0.1", "LOCALHOST,127.0.0.1,::1"},
        {"example.com,", "example.com,127.0.0.1,localhost,::1"},
        {" ::1 , localhost ,127.0.0.1", "::1 , localhost ,127.0.0.1"},
        {"*", "*"},
        {"example.com, *", "example.com, *"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_loopback_exempt(c.no_proxy), c.exempt) << "\"" << c.no_proxy << "\"";
}

}  // namespace
}  // namespace vorpel::window
