// The relay between real loopback sockets: a client that plays the frontend,
// a target that listens on 127.0.0.1, and the relay between them, all driven
// from the test's thread (the relay is advanced while the test waits), so
// that what reaches which socket before which advance() is the test's choice.
#include "relay/relay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "discovery/socket_address.hpp"
#include "platform/listening_socket.hpp"
#include "platform/socket_wait.hpp"
#include "platform/sockets.hpp"

namespace vorpel::relay {
namespace {

using namespace std::chrono_literals;
using platform::NonblockingConnection;

constexpr std::string_view ORIGIN = "devtools://localhost";
constexpr std::string_view TARGET_PATH = "/devtools/page/P1";
const std::string SWITCHING = "HTTP/1.1 101 Switching Protocols\r\n\r\n";

platform::IpEndpoint loopback(std::uint16_t port) {
    return *discovery::parse_literal_socket_address("127.0.0.1:" + std::to_string(port));
}

platform::ListeningSocket listen() {
    auto listener = platform::ListeningSocket::listen_on_loopback();
    if (!listener) throw std::runtime_error("failed to listen on the loopback interface: " + listener.error());
    return std::move(listener).value();
}

// One end of a loopback connection with what it has read so far.
struct End {
    explicit End(NonblockingConnection connection) : socket(std::move(connection)) {}

    NonblockingConnection socket;
    std::string got;
    bool ended = false;  // the other side closed, or the connection failed

    // Reads what is there without waiting.
    void read() {
        char buffer[64 * 1024];
        while (!ended) {
            auto received = socket.receive_some(std::as_writable_bytes(std::span(buffer)));
            if (!received || (*received && **received == 0)) {
                ended = true;
            } else if (!*received) {
                return;
            } else {
                got.append(buffer, **received);
            }
        }
    }
    // Sends what the socket takes now; how much that was.
    std::size_t send(std::string_view bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            auto result = socket.send_some(std::as_bytes(std::span(bytes.substr(sent))));
            if (!result || !*result) break;
            sent += **result;
        }
        return sent;
    }
};

class RelayBench {
public:
    // A relay whose target listens here; `endpoints` (none: the target's own) are where the relay looks for it.
    explicit RelayBench(std::vector<platform::IpEndpoint> endpoints = {})
        : target_listener_(listen()) {
        if (endpoints.empty()) endpoints.push_back(loopback(target_listener_.port()));
        auto relay = Relay::open({std::string(ORIGIN)},
                                 RelayTarget{"127.0.0.1:" + std::to_string(target_listener_.port()),
                                             std::string(TARGET_PATH), std::move(endpoints)});
        relay_.emplace(std::move(*relay));
        const std::string address = relay_->ws_address();
        relay_endpoint_ = *discovery::parse_literal_socket_address(address.substr(0, address.find('/')));
        path_ = address.substr(address.find('/'));
    }

    std::uint16_t target_port() const { return target_listener_.port(); }
    Relay& relay() { return *relay_; }

    // The relay's clock: the real one, moved on by skip().
    platform::MonotonicClock::time_point now() const { return platform::monotonic_now() + skipped_; }
    void skip(std::chrono::milliseconds time) { skipped_ += time; }

    void advance() { relay_->advance(now()); }

    // Advances the relay until `done`, for 20 s at most.
    bool until(const std::function<bool()>& done) {
        const auto deadline = platform::monotonic_now() + 20s;
        while (platform::monotonic_now() < deadline) {
            advance();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // A client connected to the relay, the relay not advanced meanwhile.
    End connect() {
        auto socket = NonblockingConnection::start_connect(relay_endpoint_);
        EXPECT_TRUE(socket);
        (void)platform::wait_for_socket(socket->handle(), platform::SocketReadiness::writable, 5000ms);
        EXPECT_TRUE(socket->connect_result().value_or(false));
        return End{std::move(*socket)};
    }

    // The frontend's handshake for the relay's path.
    std::string handshake() const {
        return "GET " + path_ + " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: " +
               std::string(ORIGIN) + "\r\nSec-WebSocket-Key: a2V5\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }
    // The handshake as the target gets it.
    std::string handshake_at_target() const {
        return "GET " + std::string(TARGET_PATH) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target_port()) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a2V5\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }

    // The relay's next connection to the target, accepted.
    std::optional<End> accept_target() {
        std::optional<End> accepted;
        until([&] {
            auto connection = target_listener_.accept_one();
            if (connection && *connection) accepted.emplace(End{std::move(**connection)});
            return accepted.has_value();
        });
        return accepted;
    }

    // A client through the relay, its handshake answered by the target: both ends.
    std::pair<End, End> session(std::string_view after_handshake = {}) {
        End client = connect();
        EXPECT_EQ(client.send(handshake() + std::string(after_handshake)), handshake().size() + after_handshake.size());
        auto target = accept_target();
        EXPECT_TRUE(target);
        until([&] { target->read(); return target->got.size() >= handshake_at_target().size() + after_handshake.size(); });
        EXPECT_EQ(target->got, handshake_at_target() + std::string(after_handshake));
        target->got.clear();
        target->send(SWITCHING);
        until([&] { client.read(); return client.got.size() >= SWITCHING.size(); });
        EXPECT_EQ(client.got, SWITCHING);
        client.got.clear();
        return {std::move(client), std::move(*target)};
    }

private:
    platform::ListeningSocket target_listener_;
    std::optional<Relay> relay_;
    platform::IpEndpoint relay_endpoint_;
    std::string path_;
    std::chrono::milliseconds skipped_{0};
};

// `localhost` resolves to ::1 before 127.0.0.1 on most systems, and a target that
// listens on 127.0.0.1 only refuses the first: the handshake goes on to the next.
// (Broken on purpose: a refused connect that closes the connection fails here.)
TEST(Relay, AHandshakeGoesOnToTheTargetsNextAddressWhenOneRefuses) {
    std::uint16_t port = 0;
    {
        auto probe = platform::ListeningSocket::listen_on_loopback();
        port = probe->port();
    }
    platform::IpEndpoint ipv6_loopback{platform::IpFamily::v6, {}, 0, 0};
    ipv6_loopback.address[15] = 1;
    RelayBench bench;
    ipv6_loopback.port = bench.target_port();
    // ::1 at the target's port (nothing there, or no IPv6 at all), a refusing 127.0.0.1 port, then the target.
    bench.relay().set_target(RelayTarget{"127.0.0.1:" + std::to_string(bench.target_port()), std::string(TARGET_PATH),
                                         {ipv6_loopback, loopback(port), loopback(bench.target_port())}});
    End client = bench.connect();
    client.send(bench.handshake());
    auto target = bench.accept_target();
    ASSERT_TRUE(target) << "the relay never reached the target's third address";
    EXPECT_TRUE(bench.until([&] { target->read(); return target->got == bench.handshake_at_target(); })) << target->got;
}

// (Broken on purpose: dropping what came after the head's blank line fails here.)
TEST(Relay, BytesThatComeWithTheHandshakeFollowItToTheTarget) {
    RelayBench bench;
    const std::string frame = "\x81\x85" "abcd" "hello";
    End client = bench.connect();
    client.send(bench.handshake() + frame);
    auto target = bench.accept_target();
    ASSERT_TRUE(target);
    const std::string expected = bench.handshake_at_target() + frame;
    EXPECT_TRUE(bench.until([&] { target->read(); return target->got.size() >= expected.size(); }));
    EXPECT_EQ(target->got, expected);
}

// A side's last words, sent with its close, still reach the other side before the close does.
// (Broken on purpose: a connection that closes as soon as one side has ended fails here.)
TEST(Relay, WhatASideSendsJustBeforeItClosesReachesTheOther) {
    RelayBench bench;
    const std::string last_words(16 * 1024, 'w');  // what a fresh loopback socket takes at once
    for (const bool target_closes : {true, false}) {
        SCOPED_TRACE(target_closes ? "the target closes" : "the client closes");
        auto [client, target] = bench.session();
        End& closing = target_closes ? target : client;
        End& other = target_closes ? client : target;
        // Both before the relay's next advance(): it reads the bytes and the end together.
        EXPECT_EQ(closing.send(last_words), last_words.size());
        closing.socket = NonblockingConnection::adopt(platform::SocketHandle());
        EXPECT_TRUE(bench.until([&] { other.read(); return other.ended; }));
        EXPECT_EQ(other.got.size(), last_words.size());
        EXPECT_TRUE(other.got == last_words);
    }
}

// A client that floods a target that does not read is held back: the relay
// keeps at most QUEUE_LIMIT of it, and all of it arrives, in order, once the target reads.
// (Broken on purpose: a client side filled without the limit fails here.)
TEST(Relay, AClientFloodingTheTargetIsHeldBackAndArrivesWhole) {
    RelayBench bench;
    auto [client, target] = bench.session();
    std::string flood(64 << 20, '\0');
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    std::size_t sent = 0;
    int still = 0;
    // Until the client's socket has taken nothing for a while: the relay has stopped reading it.
    while (sent < flood.size() && still < 200) {
        const std::size_t now_sent = client.send(std::string_view(flood).substr(sent));
        still = now_sent == 0 ? still + 1 : 0;
        sent += now_sent;
        bench.advance();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(sent, flood.size() / 2) << "the relay read the client without a limit";
    // The target reads: the rest goes through, whole and in order.
    const auto deadline = platform::monotonic_now() + 60s;
    while (target.got.size() < flood.size() && !target.ended && platform::monotonic_now() < deadline) {
        sent += client.send(std::string_view(flood).substr(sent));
        bench.advance();
        const std::size_t before = target.got.size();
        target.read();
        if (target.got.size() == before) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(target.got.size(), flood.size());
    EXPECT_TRUE(target.got == flood);
}

// Connections that say nothing, more than the relay keeps at once, arriving
// around the frontend's: the frontend's handshake goes through all the same.
// (Broken on purpose: evicting the oldest silent connection, as the relay once
// did, pushes the frontend out in the first case.)
TEST(Relay, AConnectFloodWhileTheFrontendConnectsLeavesTheFrontendIn) {
    struct Case {
        const char* name;
        std::size_t before;       // silent connections before the frontend's
        std::size_t after;        // and after it, all accepted in one go
        bool partial_head;        // the frontend has sent only the first bytes of its handshake when the flood comes
    };
    const std::vector<Case> cases = {
        {"the frontend amid the flood", 16, 2 * CONNECTION_LIMIT, false},
        {"the frontend after the relay is full", 2 * CONNECTION_LIMIT, 0, false},
        {"the frontend still sending its handshake", 4, 2 * CONNECTION_LIMIT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayBench bench;
        std::vector<End> flood;
        for (std::size_t i = 0; i < c.before; ++i) flood.push_back(bench.connect());
        End frontend = bench.connect();
        const std::string handshake = bench.handshake();
        frontend.send(c.partial_head ? handshake.substr(0, 10) : handshake);
        for (std::size_t i = 0; i < c.after; ++i) flood.push_back(bench.connect());
        bench.advance();
        if (c.partial_head) frontend.send(handshake.substr(10));
        auto target = bench.accept_target();
        ASSERT_TRUE(target) << "the frontend's handshake never reached the target";
        EXPECT_TRUE(bench.until([&] { target->read(); return target->got == bench.handshake_at_target(); }));
        frontend.read();
        EXPECT_FALSE(frontend.ended);
    }
}

// Silent clients hold their places for HANDSHAKE_TIMEOUT at most; one that is
// sending its handshake slowly is cut off at the same time.
TEST(Relay, AConnectionWithoutItsHandshakeInTimeIsClosed) {
    RelayBench bench;
    End silent = bench.connect();
    End slow = bench.connect();
    slow.send("GET / HTTP/1.1\r\n");
    bench.advance();
    ASSERT_TRUE(bench.relay().wake_at());
    const auto deadline = *bench.relay().wake_at();
    EXPECT_LE(deadline, bench.now() + HANDSHAKE_TIMEOUT);
    bench.skip(HANDSHAKE_TIMEOUT - 100ms);
    bench.advance();
    silent.read();
    EXPECT_FALSE(silent.ended) << "closed before its time";
    bench.skip(100ms);
    EXPECT_TRUE(bench.until([&] { silent.read(); slow.read(); return silent.ended && slow.ended; }));
    EXPECT_EQ(silent.got, "");
    EXPECT_FALSE(bench.relay().wake_at());
}

}  // namespace
}  // namespace vorpel::relay
