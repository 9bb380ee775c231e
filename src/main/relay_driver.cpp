#include "main/relay_driver.hpp"

namespace vorpel::main {

RelayDriver::RelayDriver(window::EventLoop& loop, relay::Relay& relay) : loop_(loop), relay_(relay) { arm(); }

void RelayDriver::step() {
    relay_.advance();
    arm();
}

void RelayDriver::arm() {
    // The old sources go first: a socket is watched by one source at a time.
    sources_.clear();
    for (const auto& wait : relay_.waits()) {
        sources_.push_back(window::watch_socket(loop_, wait.socket, wait.readiness, [this] { step(); }));
    }
}

}  // namespace vorpel::main
