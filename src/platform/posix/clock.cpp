/*
 * Reads the steady clock, and sleeps on through signals that interrupt the wait.
 */
#include "platform/clock.hpp"

#include <cerrno>
#include <ctime>

namespace vorpel::platform {

MonotonicClock::time_point monotonic_now() { return MonotonicClock::now(); }

void pause_for(std::chrono::milliseconds duration) {
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep writes back what is left.
    timespec remaining{static_cast<time_t>(duration.count() / 1000), static_cast<long>(duration.count() % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

}  // namespace vorpel::platform
