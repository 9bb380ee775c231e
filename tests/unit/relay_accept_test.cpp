// The relay's listener when accepting fails: out of descriptors, the pending
// connection stays readable, so trying again at once would spin the window's loop.
#include "relay/relay.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "discovery/socket_address.hpp"
#include "platform/sockets.hpp"

namespace vorpel::relay {
namespace {

bool waits_on(const Relay& relay, std::intptr_t socket) {
    const auto waits = relay.waits();
    return std::ranges::any_of(waits, [socket](const SocketWait& wait) { return wait.socket == socket; });
}

// The descriptors of this process limited to those below `limit` while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(RelayAccept, AFailedAcceptRestsTheListenerThenAcceptsAgain) {
    auto relay = Relay::open({"devtools://localhost"}, RelayTarget{"127.0.0.1:9", "/", {}});
    ASSERT_TRUE(relay) << relay.error().chain().front();
    const std::string address = relay->ws_address().substr(0, relay->ws_address().find('/'));
    const auto endpoints = discovery::resolve_socket_addresses(address);
    ASSERT_TRUE(endpoints && !endpoints->empty());
    const std::intptr_t listener = relay->waits().front().socket;

    auto client = platform::NonblockingConnection::start_connect(endpoints->front());
    ASSERT_TRUE(client);
    const auto start = platform::monotonic_now();
    {
        // Every descriptor above the standard three is refused: the accept fails with EMFILE.
        DescriptorLimit limit(3);
        relay->advance(start);
    }
    EXPECT_FALSE(waits_on(*relay, listener)) << "the listener is still waited on after a failed accept";
    ASSERT_TRUE(relay->wake_at());
    EXPECT_EQ(*relay->wake_at(), start + ACCEPT_PAUSE);

    // Before the pause is over nothing is accepted; then the waiting connection is.
    relay->advance(start + ACCEPT_PAUSE / 2);
    EXPECT_EQ(relay->waits().size(), 0u);
    relay->advance(start + ACCEPT_PAUSE);
    // The listener rests no more; what is left to wake for is the new connection's handshake deadline.
    EXPECT_EQ(relay->wake_at(), start + ACCEPT_PAUSE + HANDSHAKE_TIMEOUT);
    EXPECT_TRUE(waits_on(*relay, listener));
    EXPECT_EQ(relay->waits().size(), 2u) << "the listener and the accepted connection";
}

}  // namespace
}  // namespace vorpel::relay
