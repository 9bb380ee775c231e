#include "main/target_follower.hpp"

#include <chrono>

namespace vorpel::main {

TargetFollower::TargetFollower(window::EventLoop& loop, discovery::TargetWatch watch, NewTarget on_new_target)
    : loop_(loop), watch_(std::move(watch)), on_new_target_(std::move(on_new_target)) {
    arm();
}

void TargetFollower::step() {
    if (auto target = watch_.advance(platform::monotonic_now())) on_new_target_(*target);
    arm();
}

void TargetFollower::arm() {
    const discovery::TargetWatch::Wait wait = watch_.next_wait();
    // The old sources go first: a socket is watched by one source at a time.
    timer_.reset();
    socket_.reset();
    // Rounded up, so that the watch is never woken before its time and asked again at once.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(wait.until - platform::monotonic_now());
    timer_ = window::add_timer(loop_, delay, [this] { step(); });
    if (wait.socket) socket_ = window::watch_socket(loop_, *wait.socket, wait.readiness, [this] { step(); });
}

}  // namespace vorpel::main
