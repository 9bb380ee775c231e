#include "discovery/target_discovery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "discovery/target_list.hpp"
#include "platform/socket_wait.hpp"
#include "support/loopback_peer.hpp"

namespace vorpel::discovery {
namespace {

using namespace std::chrono_literals;
using TimePoint = TargetDiscovery::TimePoint;

const TimePoint T0{};  // the discovery's own clock: only what the test gives it

std::string ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string LIST = R"([{"id":"A","type":"deno","url":"file:///main.ts","webSocketDebuggerUrl":"ws://127.0.0.1:1/A"}])";

Resolver answering(std::vector<platform::IpEndpoint> endpoints) {
    return [endpoints](std::string_view) -> Endpoints { return endpoints; };
}

// Steps the clock from `from` by `tick` up to `end`; at each tick the discovery
// goes as far as it can, waiting on its socket in real time for a moment while
// its clock stands still, and real time passes for a resolver's thread. The
// outcome, and the clock when it came.
std::pair<std::optional<base::Result<DiscoveredTarget>>, TimePoint> run(TargetDiscovery& discovery, TimePoint end,
                                                                         std::chrono::milliseconds tick = 50ms,
                                                                         TimePoint from = T0) {
    for (TimePoint now = from; now <= end; now += tick) {
        for (int round = 0; round < 200; ++round) {
            if (auto outcome = discovery.advance(now)) return {std::move(outcome), now};
            const auto wait = discovery.next_wait();
            if (!wait.socket) break;
            if (!platform::wait_for_socket(*wait.socket, wait.readiness, 20ms)) break;
        }
        std::this_thread::sleep_for(1ms);  // for a resolver's thread to answer
    }
    return {std::nullopt, end};
}

std::string chain_of(const base::Error& error) {
    std::string text;
    for (const auto& message : error.chain()) text += (text.empty() ? "" : ": ") + message;
    return text;
}

TEST(TargetDiscovery, FindsTheTargetOfAnInspectorThatAnswers) {
    test::LoopbackPeer peer([](const std::string&) { return std::optional(ok(LIST)); });
    TargetDiscovery discovery(peer.address(), T0, answering({peer.endpoint()}));
    // The discovery's clock stands still at its start while real time passes for the
    // resolver's and the peer's threads, as much as a loaded machine needs: a clock
    // stepped on meanwhile abandoned the attempt before the peer's thread had run.
    std::optional<base::Result<DiscoveredTarget>> outcome;
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         !outcome && std::chrono::steady_clock::now() < give_up;) {
        outcome = run(discovery, T0).first;
    }
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << chain_of(outcome->error());
    EXPECT_EQ((*outcome)->ws_target.target, "127.0.0.1:1/A");
    EXPECT_EQ((*outcome)->type, "deno");
    // Given once.
    EXPECT_FALSE(discovery.advance(T0 + 1s));
}

// deno opens its inspector a moment after it has started: until then each
// attempt is refused, and the next one follows RETRY_PAUSE later.
TEST(TargetDiscovery, AsksAgainUntilTheInspectorIsThere) {
    struct Case {
        const char* name;
        std::vector<platform::IpEndpoint> endpoints;
    };
    for (const auto& c : {Case{"refused", {test::LoopbackPeer::refusing_endpoint()}}, Case{"no address", {}}}) {
        SCOPED_TRACE(c.name);
        TargetDiscovery discovery("127.0.0.1:1", T0, answering(c.endpoints));
        auto [outcome, at] = run(discovery, T0 + DISCOVERY_TIMEOUT - 1ms, 10ms);
        EXPECT_FALSE(outcome) << "gave up before DISCOVERY_TIMEOUT";
        std::tie(outcome, at) = run(discovery, T0 + DISCOVERY_TIMEOUT + RETRY_PAUSE, 10ms, T0 + DISCOVERY_TIMEOUT);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        EXPECT_TRUE(chain_of(outcome->error()).starts_with("failed to read inspector targets from http://127.0.0.1:1/json: "))
            << chain_of(outcome->error());
        EXPECT_LE(at, T0 + DISCOVERY_TIMEOUT + RETRY_PAUSE);
    }

    // One that is not ready yet answers on a later attempt, RETRY_PAUSE on.
    std::atomic<int> requests = 0;
    test::LoopbackPeer busy([&requests](const std::string&) {
        return std::optional(requests++ == 0 ? std::string("HTTP/1.0 503 Busy\r\n\r\n") : ok(LIST));
    });
    TargetDiscovery discovery(busy.address(), T0, answering({busy.endpoint()}));
    auto [outcome, at] = run(discovery, T0 + 1s, 10ms);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << chain_of(outcome->error());
    EXPECT_GE(at, T0 + RETRY_PAUSE);
    EXPECT_EQ(requests, 2);
}

TEST(TargetDiscovery, AnAttemptLeftUnansweredIsAbandonedAndTheNextBegins) {
    test::LoopbackPeer silent([](const std::string&) { return std::optional<std::string>(); });
    TargetDiscovery discovery(silent.address(), T0, answering({silent.endpoint()}));
    // The attempt begins once the resolver's thread has answered.
    TimePoint started = T0;
    while (!discovery.next_wait().socket && started < T0 + 1s) {
        std::this_thread::sleep_for(1ms);
        started += 10ms;
        EXPECT_FALSE(discovery.advance(started));
    }
    ASSERT_TRUE(discovery.next_wait().socket);
    EXPECT_EQ(discovery.next_wait().until, started + READ_TIMEOUT);
    EXPECT_FALSE(discovery.advance(started + READ_TIMEOUT - 1ms));
    EXPECT_TRUE(discovery.next_wait().socket);  // still open a moment before
    EXPECT_FALSE(discovery.advance(started + READ_TIMEOUT));
    EXPECT_FALSE(discovery.next_wait().socket);
    EXPECT_EQ(discovery.next_wait().until, started + READ_TIMEOUT + RETRY_PAUSE);
    EXPECT_FALSE(discovery.advance(started + READ_TIMEOUT + RETRY_PAUSE));
    EXPECT_TRUE(discovery.next_wait().socket);  // the next attempt
}

// The resolver runs on a thread of its own: a slow one holds up nothing, and
// what it answers is where the list is asked for.
TEST(TargetDiscovery, ASlowResolverHoldsUpNothing) {
    test::LoopbackPeer peer([](const std::string&) { return std::optional(ok(LIST)); });
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    const auto calls = std::make_shared<std::atomic<int>>(0);
    const auto answered = std::make_shared<std::atomic<int>>(0);
    TargetDiscovery discovery("inspector.test:9229", T0,
                              [gate, calls, answered, endpoint = peer.endpoint()](std::string_view address) -> Endpoints {
        EXPECT_EQ(address, "inspector.test:9229");
        ++*calls;
        // A resolver asked on the caller's thread would hold it up here (for a while, not for good).
        gate.wait_for(10s);
        ++*answered;
        return std::vector{endpoint};
    });
    for (auto now = T0; now < T0 + 200ms; now += 10ms) {
        EXPECT_FALSE(discovery.advance(now));  // returns at once, the resolver still waiting
        EXPECT_EQ(*answered, 0);
        EXPECT_FALSE(discovery.next_wait().socket);
        EXPECT_EQ(discovery.next_wait().until, now + RESOLUTION_POLL);
    }
    release.set_value();
    auto [outcome, at] = run(discovery, T0 + 2s, 10ms, T0 + 200ms);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << chain_of(outcome->error());
    EXPECT_EQ((*outcome)->ws_target.target, "127.0.0.1:1/A");
    EXPECT_EQ(*calls, 1);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_TRUE(peer.requests().front().starts_with("GET /json HTTP/1.0\r\nHost: inspector.test:9229\r\n"));
}

}  // namespace
}  // namespace vorpel::discovery
