#pragma once
#include <chrono>

namespace vorpel::platform {

using MonotonicClock = std::chrono::steady_clock;

// A reading of a monotonic clock.
MonotonicClock::time_point monotonic_now();

// Blocks the calling thread for about `duration`.
void pause_for(std::chrono::milliseconds duration);

}  // namespace vorpel::platform
