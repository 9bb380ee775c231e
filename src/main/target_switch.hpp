#pragma once
// Moves the window to a new target the follow watch found. With a relay, the
// relay's handshakes go to the new target before the frontend is loaded again.
// A target on another host than the relay's is resolved on a thread of its own,
// the window's loop looking for the answer every RESOLUTION_POLL meanwhile; when
// it cannot be resolved the window stays as it is, and the failure is reported
// on standard error (the run goes on: the next target may do better).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "discovery/background_resolution.hpp"
#include "discovery/ws_target.hpp"
#include "relay/relay.hpp"
#include "window/loop_sources.hpp"

namespace vorpel::main {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds RESOLUTION_POLL = 50ms;

class TargetSwitch {
public:
    // Announces the target and loads its frontend address.
    using Show = std::function<void(const discovery::WsTarget& target)>;

    // `relay` (none: the frontend connects to targets itself) must outlive this object.
    TargetSwitch(window::EventLoop& loop, relay::Relay* relay, Show show, discovery::Resolver resolver);
    TargetSwitch(const TargetSwitch&) = delete;
    TargetSwitch& operator=(const TargetSwitch&) = delete;

    // Shows `target`, at once or once its host is resolved; a switch still
    // waiting for its resolver is given up for this one.
    void switch_to(const discovery::WsTarget& target);

private:
    struct Pending {
        discovery::WsTarget target;
        relay::RelayTarget relay_target;  // its endpoints still to come
        discovery::BackgroundResolution resolution;
    };

    void poll();

    window::EventLoop& loop_;
    relay::Relay* relay_;
    Show show_;
    discovery::Resolver resolver_;
    std::optional<Pending> pending_;
    std::unique_ptr<window::LoopSource> timer_;
};

// The relay's target for `target` ("host:port/path"), without its endpoints.
relay::RelayTarget relay_target_of(const discovery::WsTarget& target);

}  // namespace vorpel::main
