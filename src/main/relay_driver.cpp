#include "main/relay_driver.hpp"

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"

namespace vorpel::main {

RelayDriver::RelayDriver(window::EventLoop& loop, relay::Relay& relay) : loop_(loop), relay_(relay) { arm(); }

void RelayDriver::step() {
    relay_.advance(platform::monotonic_now());
    arm();
}

void RelayDriver::arm() {
    // The old sources go first: a socket is watched by one source at a time.
    sources_.clear();
    for (const auto& wait : relay_.waits()) {
        sources_.push_back(window::watch_socket(loop_, wait.socket, wait.readiness, [this] { step(); }));
    }
    if (const auto wake = relay_.wake_at()) {
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*wake - platform::monotonic_now());
        sources_.push_back(window::add_timer(loop_, std::max(delay, std::chrono::milliseconds(0)), [this] { step(); }));
    }
}

}  // namespace vorpel::main
