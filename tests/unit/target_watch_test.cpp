#include "discovery/target_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "discovery/targets.hpp"
#include "platform/socket_wait.hpp"
#include "support/loopback_peer.hpp"

namespace vorpel::discovery {
namespace {

using namespace std::chrono_literals;
using TimePoint = TargetWatch::TimePoint;

const TimePoint T0{};  // the watch's own clock: only what the test gives it
const ShownTarget SHOWN{{"h:1/A", false}, "node", "file:///app.js"};

// A resolver that must not be asked: the watches below are at a literal address.
Endpoints no_resolver(std::string_view address) {
    ADD_FAILURE() << "resolved " << address;
    return base::fail("not here");
}

std::string list_of(std::initializer_list<const char*> ids) {
    std::string body = "[";
    for (const char* id : ids) {
        if (body.size() > 1) body += ",";
        body += std::string(R"({"id":")") + id + R"(","webSocketDebuggerUrl":"ws://h:1/)" + id + R"("})";
    }
    return body + "]";
}

std::string ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunked(const std::string& body) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 4) {
        const std::string piece = body.substr(at, 4);
        out += std::to_string(piece.size()) + "\r\n" + piece + "\r\n";  // sizes below 10 read alike in hex
    }
    return out + "0\r\n\r\n";
}

TargetWatch watch_of(std::vector<platform::IpEndpoint> endpoints) {
    return TargetWatch("127.0.0.1:1", std::move(endpoints), SHOWN, FollowRule{}, T0, no_resolver);
}

// Runs the check due at FOLLOW_INTERVAL to its end, waiting on its socket in
// real time while the watch's clock stands still; what it found, and whether
// the check was still open when the peer had had `patience` to answer (a peer
// that answers in pieces needs more of it on a busy machine).
std::pair<std::optional<WsTarget>, bool> run_check(TargetWatch& watch, std::chrono::milliseconds patience) {
    const TimePoint due = T0 + FOLLOW_INTERVAL;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto found = watch.advance(due);
    while (!found && watch.next_wait().socket && std::chrono::steady_clock::now() < deadline) {
        const auto wait = watch.next_wait();
        (void)platform::wait_for_socket(*wait.socket, wait.readiness, 10ms);
        found = watch.advance(due);
    }
    return {found, watch.next_wait().socket.has_value()};
}

TEST(TargetWatch, ChecksAgainstALoopbackPeer) {
    struct Case {
        const char* name;
        test::LoopbackPeer::Answer answer;
        std::size_t piece = 0;
        std::optional<std::string> found = std::nullopt;  // the new target's address
        std::vector<const char*> versions = {"1.0"};       // of the requests the peer saw
        bool open_until_timeout = false;
    };
    const auto always = [](std::string reply) { return [reply](const std::string&) { return std::optional(reply); }; };
    const std::vector<Case> cases = {
        {"silent", [](const std::string&) { return std::optional<std::string>(); }, 0, std::nullopt, {"1.0"}, true},
        {"empty reply, then HTTP/1.1",
         [](const std::string& request) {
             return std::optional(request.starts_with("GET /json HTTP/1.0") ? std::string() : chunked(list_of({"B"})));
         },
         0, "h:1/B", {"1.0", "1.1"}},
        {"chunked in pieces", always(chunked(list_of({"C", "B"}))), 3, "h:1/C"},
        {"reordered list", always(ok(list_of({"B", "A"})))},
        {"a new first target, the shown one still listed", always(ok(list_of({"C", "A", "B"})))},
        {"the shown target gone", always(ok(list_of({"B", "C"}))), 0, "h:1/B"},
        {"not 200", always("HTTP/1.1 503 Busy\r\n\r\n" + list_of({"B"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackPeer peer(c.answer, c.piece);
        TargetWatch watch = watch_of({peer.endpoint()});
        // A silent peer is given a second; one that answers, until it has (it closes then).
        const auto [found, open] = run_check(watch, c.open_until_timeout ? 1s : 30s);
        EXPECT_EQ(found ? std::optional(found->target) : std::nullopt, c.found);
        EXPECT_EQ(open, c.open_until_timeout);
        std::vector<std::string> versions;
        for (const auto& request : peer.requests()) versions.push_back(request.substr(15, 3));
        EXPECT_EQ(versions, std::vector<std::string>(c.versions.begin(), c.versions.end()));
        if (open) {
            // Abandoned at its timeout, and the next check begins at once.
            EXPECT_EQ(watch.next_wait().until, T0 + FOLLOW_INTERVAL + CHECK_TIMEOUT);
            EXPECT_EQ(watch.advance(T0 + FOLLOW_INTERVAL + CHECK_TIMEOUT), std::nullopt);
            EXPECT_EQ(watch.next_wait().until, T0 + FOLLOW_INTERVAL + 2 * CHECK_TIMEOUT);
        } else {
            EXPECT_EQ(watch.next_wait().until, T0 + 2 * FOLLOW_INTERVAL);
        }
    }
}

TEST(TargetWatch, ReorderingBackAndForthNeverReloads) {
    int request = 0;
    test::LoopbackPeer peer([&request](const std::string&) {
        return std::optional(ok(list_of(request++ % 2 == 0 ? std::initializer_list<const char*>{"B", "A"}
                                                            : std::initializer_list<const char*>{"A", "B"})));
    });
    TargetWatch watch = watch_of({peer.endpoint()});
    for (int check = 1; check <= 4; ++check) {
        const TimePoint due = T0 + check * FOLLOW_INTERVAL;
        ASSERT_EQ(watch.next_wait().until, due);
        auto found = watch.advance(due);
        while (!found && watch.next_wait().socket) {
            (void)platform::wait_for_socket(*watch.next_wait().socket, watch.next_wait().readiness, 10ms);
            found = watch.advance(due);
        }
        EXPECT_EQ(found, std::nullopt) << "check " << check;
    }
    EXPECT_EQ(peer.requests().size(), 4u);
}

TEST(TargetWatch, RefusedAndUnreachableChecksChangeNothing) {
    for (const auto& endpoints : {std::vector{test::LoopbackPeer::refusing_endpoint()}, std::vector<platform::IpEndpoint>{}}) {
        TargetWatch watch = watch_of(endpoints);
        const auto [found, open] = run_check(watch, 30s);
        EXPECT_EQ(found, std::nullopt);
        EXPECT_FALSE(open);
        EXPECT_EQ(watch.next_wait().until, T0 + 2 * FOLLOW_INTERVAL);
    }
}

TEST(TargetWatch, ChecksEveryIntervalOnItsOwnClock) {
    TargetWatch watch = watch_of({});  // every check fails at once
    EXPECT_EQ(watch.next_wait().until, T0 + 500ms);
    EXPECT_FALSE(watch.next_wait().socket);
    EXPECT_EQ(watch.advance(T0 + 499ms), std::nullopt);
    EXPECT_EQ(watch.next_wait().until, T0 + 500ms);
    EXPECT_EQ(watch.advance(T0 + 500ms), std::nullopt);
    EXPECT_EQ(watch.next_wait().until, T0 + 1000ms);
    // A late wake-up starts the check at once and counts the interval from there.
    EXPECT_EQ(watch.advance(T0 + 1700ms), std::nullopt);
    EXPECT_EQ(watch.next_wait().until, T0 + 2200ms);
}

TEST(TargetWatch, AbandonsACheckAtTwoSeconds) {
    test::LoopbackPeer peer([](const std::string&) { return std::optional<std::string>(); });
    TargetWatch watch = watch_of({peer.endpoint()});
    EXPECT_EQ(watch.advance(T0 + 500ms), std::nullopt);
    ASSERT_TRUE(watch.next_wait().socket);
    EXPECT_EQ(watch.next_wait().until, T0 + 2500ms);
    EXPECT_EQ(watch.advance(T0 + 2499ms), std::nullopt);
    EXPECT_TRUE(watch.next_wait().socket);  // still open a moment before
    EXPECT_EQ(watch.advance(T0 + 2500ms), std::nullopt);
    EXPECT_EQ(watch.next_wait().until, T0 + 4500ms);  // the next check, begun at once
}

// Steps the watch's clock from T0 to `end` in ticks of 50 ms. At each tick the
// watch goes as far as the peer lets it, waiting on its socket in real time for
// a moment while its clock stands still; a check the peer leaves open stays open
// into the following ticks.
void run_clock_until(TargetWatch& watch, TimePoint end) {
    for (TimePoint now = T0; now <= end; now += 50ms) {
        (void)watch.advance(now);
        while (const auto socket = watch.next_wait().socket) {
            if (!platform::wait_for_socket(*socket, watch.next_wait().readiness, 20ms)) break;
            (void)watch.advance(now);
        }
    }
}

// The requests the peer has read once it has read `expected` of them, or after 5 s.
std::size_t requests_seen(const test::LoopbackPeer& peer, std::size_t expected) {
    for (int i = 0; i < 500 && peer.requests().size() < expected; ++i) std::this_thread::sleep_for(10ms);
    return peer.requests().size();
}

// What the user's debuggee pays for being followed: one request every half
// second, and one every two seconds while it holds each check open.
TEST(TargetWatch, RequestsAgainstTheDebuggeeOverTime) {
    test::LoopbackPeer answering([](const std::string&) { return std::optional(ok(list_of({"A"}))); });
    TargetWatch watch = watch_of({answering.endpoint()});
    run_clock_until(watch, T0 + 5s);
    EXPECT_EQ(requests_seen(answering, 10), 10u);  // at 0.5 s, 1 s, ... 5 s

    test::LoopbackPeer silent([](const std::string&) { return std::optional<std::string>(); });
    TargetWatch held = watch_of({silent.endpoint()});
    run_clock_until(held, T0 + 10s);
    EXPECT_EQ(requests_seen(silent, 5), 5u);  // at 0.5 s, 2.5 s, 4.5 s, 6.5 s, 8.5 s
}

// A host name whose host keeps failing is resolved again, off the caller's
// thread and one resolution at a time; the next check goes where it now is.
// A resolver for "inspector.test:9229" that counts its answers in `calls`;
// when `gate` is given, each call waits for it first.
Resolver counting_resolver(std::shared_ptr<std::atomic<int>> calls, Endpoints answer, std::shared_future<void> gate = {}) {
    return [calls, answer = std::move(answer), gate](std::string_view address) {
        EXPECT_EQ(address, "inspector.test:9229");
        if (gate.valid()) gate.wait();
        ++*calls;
        return answer;
    };
}

// Steps the watch's clock by 50 ms at a time up to `end`, letting real time pass
// at each tick so that a resolver's thread can answer; stops at a found target.
std::optional<WsTarget> tick_until(TargetWatch& watch, TimePoint end, TimePoint from = T0) {
    for (TimePoint now = from; now <= end; now += 50ms) {
        if (auto found = watch.advance(now)) return found;
        while (const auto socket = watch.next_wait().socket) {
            if (!platform::wait_for_socket(*socket, watch.next_wait().readiness, 20ms)) break;
            if (auto found = watch.advance(now)) return found;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(TargetWatch, AHostThatKeepsFailingIsResolvedAgainAndFoundWhereItNowIs) {
    test::LoopbackPeer moved([](const std::string&) { return std::optional(ok(list_of({"B"}))); });
    const auto calls = std::make_shared<std::atomic<int>>(0);
    TargetWatch watch("inspector.test:9229", {test::LoopbackPeer::refusing_endpoint()}, SHOWN, FollowRule{}, T0,
                      counting_resolver(calls, std::vector{moved.endpoint()}));
    // Three refused checks (at 0.5, 1 and 1.5 s) before the name is asked again.
    EXPECT_EQ(tick_until(watch, T0 + 1450ms), std::nullopt);
    EXPECT_EQ(*calls, 0);
    const auto found = tick_until(watch, T0 + 5s, T0 + 1500ms);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->target, "h:1/B");
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(moved.requests().size(), 1u);
    EXPECT_TRUE(moved.requests().front().starts_with("GET /json HTTP/1.0\r\nHost: inspector.test:9229\r\n"));
}

TEST(TargetWatch, ASlowResolverHoldsUpNoCheckAndIsAskedOnceAtATime) {
    std::promise<void> release;
    const auto calls = std::make_shared<std::atomic<int>>(0);
    TargetWatch watch("inspector.test:9229", {test::LoopbackPeer::refusing_endpoint()}, SHOWN, FollowRule{}, T0,
                      counting_resolver(calls, base::fail("no such host"), release.get_future().share()));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(tick_until(watch, T0 + 10s), std::nullopt);  // twenty checks, all refused
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_EQ(watch.next_wait().until, T0 + 10500ms) << "the checks kept their interval";
    EXPECT_EQ(*calls, 0) << "the resolver is still held";
    release.set_value();
    for (int i = 0; i < 500 && *calls == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(*calls, 1);
    // A failed resolution changes nothing; three more failures ask again.
    EXPECT_EQ(tick_until(watch, T0 + 12400ms, T0 + 10500ms), std::nullopt);
    for (int i = 0; i < 500 && *calls == 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(*calls, 2);
}

TEST(TargetWatch, AnAddressWrittenAsANumberIsNeverResolvedAgain) {
    TargetWatch watch = watch_of({test::LoopbackPeer::refusing_endpoint()});
    EXPECT_EQ(tick_until(watch, T0 + 5s), std::nullopt);  // no_resolver fails the test if asked
}

}  // namespace
}  // namespace vorpel::discovery
