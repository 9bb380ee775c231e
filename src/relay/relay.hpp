#pragma once
// A WebSocket relay for inspector hosts that refuse the embedded frontend's
// origin (Chromium's DevTools server answers 403 to it). It listens on the
// loopback interface at an unguessable path; a handshake that comes with the
// frontend's origin for that path is passed to the shown target without its
// origin, and from then on the bytes go both ways untouched. Anything else is
// refused with 403 and closed.
//
// Passive like the follow watch: the caller waits for what waits() says on its
// event loop and calls advance(). Each connection is on its own: one that ends,
// fails or misbehaves is dropped, the others go on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/clock.hpp"
#include "platform/listening_socket.hpp"
#include "relay/handshake.hpp"
#include "relay/relay_connection.hpp"
#include "relay/relay_target.hpp"
#include "relay/socket_wait.hpp"

namespace vorpel::relay {

using namespace std::chrono_literals;

// At most this many connections at once. At the limit the newest connection that
// has sent nothing goes (the new one itself when it is silent): a flood of later
// connections never pushes out one that came earlier, such as the frontend's
// own, nor one already sending its handshake; when none is silent, the new one goes.
inline constexpr std::size_t CONNECTION_LIMIT = 32;
// A connection that has not sent its whole handshake by then is closed, so that
// silent clients hold their places for a short while only.
inline constexpr std::chrono::milliseconds HANDSHAKE_TIMEOUT = 5000ms;
// After an accept fails (out of descriptors, say), the listener rests this long:
// the connection that failed is still waiting, and trying again at once would spin.
inline constexpr std::chrono::milliseconds ACCEPT_PAUSE = 1000ms;

class Relay {
public:
    // Listens at a new random path; handshakes must carry one of `allowed_origins`.
    static base::Result<Relay> open(std::vector<std::string> allowed_origins, RelayTarget target);

    Relay(Relay&&) noexcept;
    Relay& operator=(Relay&&) noexcept;
    ~Relay();

    // "127.0.0.1:{port}/{path}": the WebSocket address the frontend is given, without scheme.
    std::string ws_address() const;

    // Handshakes from now on go to `target`; connections already through stay where they are.
    void set_target(RelayTarget target);
    const RelayTarget& target() const { return target_; }

    // The sockets to wait on before the next advance(), and the time to
    // advance() again at the latest: while the listener rests after a failed
    // accept, or a handshake is awaited.
    std::vector<SocketWait> waits() const;
    std::optional<platform::MonotonicClock::time_point> wake_at() const;
    void advance(platform::MonotonicClock::time_point now);

private:
    Relay(platform::ListeningSocket listener, HandshakeRules rules, RelayTarget target);
    void accept_waiting(platform::MonotonicClock::time_point now);
    void drop_one_over_the_limit();

    platform::ListeningSocket listener_;
    HandshakeRules rules_;
    RelayTarget target_;
    std::vector<std::unique_ptr<RelayConnection>> connections_;  // oldest first
    std::optional<platform::MonotonicClock::time_point> accept_paused_until_;
};

// A path no other page can guess: 128 random bits in hexadecimal, after a "/".
std::string random_path();

}  // namespace vorpel::relay
