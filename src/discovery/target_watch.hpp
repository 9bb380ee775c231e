#pragma once
// The watch that lets the window follow its debuggee across restarts: about
// every FOLLOW_INTERVAL it asks the inspector for its target list again, with
// the same request as discovery, and says when the list names a new target.
//
// It is a state machine over a non-blocking socket and never waits itself: the
// caller runs it on an event loop, waking it when next_wait() says (a time, and
// perhaps a socket's readiness) and calling advance(). One check at a time,
// each abandoned at CHECK_TIMEOUT; a failed check changes nothing.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/follow_decision.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds FOLLOW_INTERVAL = 500ms;  // from the start of one check to the next
inline constexpr std::chrono::milliseconds CHECK_TIMEOUT = 2000ms;   // a check still open then is abandoned

class TargetWatch {
public:
    using TimePoint = platform::MonotonicClock::time_point;

    // What to wait for before the next advance(): the time `until` at the
    // latest, or earlier the readiness of `socket` when there is one.
    struct Wait {
        TimePoint until;
        std::optional<std::intptr_t> socket;
        platform::SocketReadiness readiness = platform::SocketReadiness::readable;
    };

    // Watches `address` for the window that shows `shown_ws_target`; the first
    // check is due FOLLOW_INTERVAL after `now`.
    TargetWatch(std::string address, std::string shown_ws_target, TargetSelection select, TimePoint now);
    TargetWatch(TargetWatch&&) noexcept;
    TargetWatch& operator=(TargetWatch&&) noexcept;
    ~TargetWatch();

    Wait next_wait() const;

    // Goes as far as it can at `now` without waiting. Returns the new target
    // when a check found one; the watch then counts it as shown.
    std::optional<std::string> advance(TimePoint now);

    const std::string& shown_ws_target() const { return shown_ws_target_; }

private:
    enum class Stage { idle, connecting, sending, receiving };
    enum class Step { waiting, failed, empty_reply, responded };
    struct Progress;  // the open check's socket and bytes

    void start_check(TimePoint now);
    bool connect_next_endpoint();
    // Runs the open check's I/O as far as it goes without waiting.
    Step step_check();
    std::optional<std::string> finish_check(std::optional<std::string> body, TimePoint now);

    std::string address_;
    std::string shown_ws_target_;
    TargetSelection select_;
    std::optional<std::vector<platform::IpEndpoint>> endpoints_;  // resolved once, on the first check that can
    bool use_http_1_1_ = false;

    Stage stage_ = Stage::idle;
    TimePoint next_check_;
    TimePoint check_started_;
    std::unique_ptr<Progress> progress_;
};

}  // namespace vorpel
