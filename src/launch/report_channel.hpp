#pragma once
// The loopback listener where the processes of a launched command report
// themselves. A report is one line of JSON, at most REPORT_LIMIT bytes, that
// carries the run's secret; it is answered "ok" and the connection closed.
// Anything else (no secret or a wrong one, not JSON, too long, too slow) is
// closed without an answer, and a flood of connections pushes out the oldest,
// so memory stays bounded and the real reports still come through.
//
// Passive like the relay: the caller waits for what waits() says and calls advance().

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "launch/process_report.hpp"
#include "platform/clock.hpp"
#include "platform/listening_socket.hpp"
#include "platform/sockets.hpp"

namespace vorpel::launch {

using namespace std::chrono_literals;

inline constexpr std::size_t REPORT_LIMIT = 64 * 1024;
inline constexpr std::size_t REPORT_CONNECTION_LIMIT = 64;
// A reporter writes its line at once; one that has not after this long is dropped.
inline constexpr std::chrono::milliseconds REPORT_DEADLINE = 5000ms;
// After an accept fails (out of descriptors, say), the listener rests this long.
inline constexpr std::chrono::milliseconds REPORT_ACCEPT_PAUSE = 1000ms;

class ReportChannel {
public:
    // Listens on 127.0.0.1 at a port the system picks, with a new random secret.
    static base::Result<ReportChannel> open();

    ReportChannel(ReportChannel&&) noexcept;
    ReportChannel& operator=(ReportChannel&&) noexcept;
    ~ReportChannel();

    // "127.0.0.1:{port}/{secret}": what the preload is given.
    std::string address() const;

    std::vector<platform::SocketWait> waits() const;
    std::optional<platform::MonotonicClock::time_point> wake_at() const;
    void advance(platform::MonotonicClock::time_point now);

    std::vector<ProcessReport> take_reports();

private:
    struct Connection;
    ReportChannel(platform::ListeningSocket listener, std::string secret);
    void accept_waiting(platform::MonotonicClock::time_point now);
    // false when the connection is done with.
    bool serve(Connection& connection, platform::MonotonicClock::time_point now);

    platform::ListeningSocket listener_;
    std::string secret_;
    std::vector<std::unique_ptr<Connection>> connections_;  // oldest first
    std::optional<platform::MonotonicClock::time_point> accept_paused_until_;
    std::vector<ProcessReport> reports_;
};

// A report line's fields, when it is one and carries `secret`.
std::optional<ProcessReport> read_report_line(std::string_view line, std::string_view secret);

// 128 random bits in hexadecimal.
std::string random_secret();

}  // namespace vorpel::launch
