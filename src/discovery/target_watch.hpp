#pragma once
// The watch that lets the window follow its debuggee across restarts: about
// every FOLLOW_INTERVAL it asks the inspector for its target list again, with
// the same fetch as discovery, and says when the target shown has gone and the
// list names another one to show (decide_follow, by the FollowRule).
//
// It drives TargetListFetch from an event loop and never waits itself: the
// caller wakes it when next_wait() says (a time, and perhaps a socket's
// readiness) and calls advance(). One check at a time, each abandoned at
// CHECK_TIMEOUT; a failed check changes nothing. The endpoints are those that
// discovery resolved at start: a resolver may block, and the loop must not.
// Only after RESOLVE_AFTER_FAILURES failed checks in a row is a host name
// resolved again, on a thread of its own, so that a host that came back at
// another address is found there from the next check on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/background_resolution.hpp"
#include "discovery/loop_wait.hpp"
#include "discovery/follow_decision.hpp"
#include "discovery/target_list_fetch.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds FOLLOW_INTERVAL = 500ms;  // from the start of one check to the next
inline constexpr std::chrono::milliseconds CHECK_TIMEOUT = 2000ms;   // a check still open then is abandoned
inline constexpr std::size_t RESOLVE_AFTER_FAILURES = 3;

class TargetWatch {
public:
    using TimePoint = platform::MonotonicClock::time_point;

    // What to wait for before the next advance().
    using Wait = LoopWait;

    // Watches the inspector at `address`, reached at `endpoints`, for the
    // window that shows `shown`; the first check is due FOLLOW_INTERVAL after
    // `now`. `resolver` turns `address` into endpoints again after failures.
    TargetWatch(std::string address, std::vector<platform::IpEndpoint> endpoints, ShownTarget shown, FollowRule rule,
                TimePoint now, Resolver resolver);

    Wait next_wait() const;

    // Goes as far as it can at `now` without waiting. Returns the new target
    // when a check found one; the watch then counts it as shown.
    std::optional<WsTarget> advance(TimePoint now);

private:
    enum class State {
        resting,   // until next_check_
        checking,  // a fetch open since check_started_
    };

    void start_check(TimePoint now);
    std::optional<WsTarget> finish_check(std::optional<std::string> body, TimePoint now);
    void count_failure();

    State state_ = State::resting;
    std::string address_;
    std::vector<platform::IpEndpoint> endpoints_;
    ShownTarget shown_;
    FollowRule rule_;
    Resolver resolver_;
    TargetListFetch fetch_;
    TimePoint next_check_;
    TimePoint check_started_;
    std::size_t failures_in_a_row_ = 0;
    std::optional<BackgroundResolution> resolution_;  // while the resolver is asked again
};

}  // namespace vorpel::discovery
