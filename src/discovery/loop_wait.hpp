#pragma once
// What a state machine driven from an event loop waits for before its next
// step: the time `until` at the latest, or earlier the readiness of `socket`
// when there is one.

#include <cstdint>
#include <optional>

#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

struct LoopWait {
    platform::MonotonicClock::time_point until;
    std::optional<std::intptr_t> socket;
    platform::SocketReadiness readiness = platform::SocketReadiness::readable;
};

}  // namespace vorpel::discovery
