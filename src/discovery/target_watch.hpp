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
#include "discovery/target_list.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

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

    // Watches `address` for the window that shows `shown`; the first check is
    // due FOLLOW_INTERVAL after `now`.
    TargetWatch(std::string address, WsTarget shown, TargetSelection select, TimePoint now);
    TargetWatch(TargetWatch&&) noexcept;
    TargetWatch& operator=(TargetWatch&&) noexcept;
    ~TargetWatch();

    Wait next_wait() const;

    // Goes as far as it can at `now` without waiting. Returns the new target
    // when a check found one; the watch then counts it as shown.
    std::optional<WsTarget> advance(TimePoint now);

private:
    // Where the open check is; idle between checks.
    enum class CheckPhase { idle, connecting, sending, receiving };
    // What running the open check's I/O came to: still waiting on the socket, or over.
    enum class IoOutcome { waiting, failed, empty_reply, responded };
    struct Progress;  // the open check's socket and bytes

    void start_check(TimePoint now);
    bool connect_next_endpoint();
    // Runs the open check's I/O as far as it goes without waiting.
    IoOutcome run_check_io();
    std::optional<WsTarget> finish_check(std::optional<std::string> body, TimePoint now);

    std::string address_;
    WsTarget shown_;
    TargetSelection select_;
    std::optional<std::vector<platform::IpEndpoint>> endpoints_;  // resolved once, on the first check that can
    HttpVersion version_ = HttpVersion::http_1_0;  // as discovery: HTTP/1.1 for good after an empty reply

    CheckPhase phase_ = CheckPhase::idle;
    TimePoint next_check_;
    TimePoint check_started_;
    std::unique_ptr<Progress> progress_;
};

}  // namespace vorpel::discovery
