#pragma once
// discover_ws_target for a caller on an event loop, which must not wait: the
// address is resolved on a thread of its own (BackgroundResolution) and the
// target list fetched over a non-blocking socket (TargetListFetch), as the
// follow watch does. Like fetch_target_list it asks again every RETRY_PAUSE
// (at once after an empty reply) while the inspector is not there yet, each
// attempt abandoned at READ_TIMEOUT, until an attempt fails at or after
// DISCOVERY_TIMEOUT from the start.
//
// The caller wakes it when next_wait() says (a time, and perhaps a socket's
// readiness) and calls advance() with the time; it keeps no clock of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "discovery/background_resolution.hpp"
#include "discovery/loop_wait.hpp"
#include "discovery/discover.hpp"
#include "discovery/target_list_fetch.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

// How often a resolution still under way is looked at.
inline constexpr std::chrono::milliseconds RESOLUTION_POLL = std::chrono::milliseconds(10);

class TargetDiscovery {
public:
    using TimePoint = platform::MonotonicClock::time_point;

    // What to wait for before the next advance().
    using Wait = LoopWait;

    // Starts at `now`: `resolver` (resolve_socket_addresses, or a stand-in)
    // is asked for `address` on another thread.
    TargetDiscovery(std::string address, TimePoint now, Resolver resolver);

    Wait next_wait() const;

    // Goes as far as it can at `now` without waiting. The outcome once there
    // is one (the first target of the list, or why there is none, under
    // discovery_context); nothing before, and nothing after it was given.
    std::optional<base::Result<DiscoveredTarget>> advance(TimePoint now);

private:
    enum class State {
        resolving,  // the resolver's thread has not answered yet
        fetching,   // an attempt open since attempt_started_
        resting,    // until next_attempt_
        done,
    };

    void start_attempt(TimePoint now);
    std::optional<base::Result<DiscoveredTarget>> failed(base::Error error, bool at_once, TimePoint now);

    std::string address_;
    Resolver resolver_;
    State state_ = State::resolving;
    TimePoint deadline_;
    TimePoint attempt_started_;
    TimePoint next_attempt_;
    std::optional<BackgroundResolution> resolution_;
    base::Result<std::vector<platform::IpEndpoint>> endpoints_ = std::vector<platform::IpEndpoint>();
    TargetListFetch fetch_;
};

}  // namespace vorpel::discovery
