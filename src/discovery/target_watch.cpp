#include "discovery/target_watch.hpp"

#include <algorithm>

#include "discovery/socket_address.hpp"

namespace vorpel::discovery {

TargetWatch::TargetWatch(std::string address, std::vector<platform::IpEndpoint> endpoints, ShownTarget shown,
                         FollowRule rule, TimePoint now, Resolver resolver)
    : address_(address),
      endpoints_(std::move(endpoints)),
      shown_(std::move(shown)),
      rule_(std::move(rule)),
      resolver_(std::move(resolver)),
      fetch_(std::move(address)),
      next_check_(now + FOLLOW_INTERVAL) {}

TargetWatch::Wait TargetWatch::next_wait() const {
    if (state_ == State::resting) return {next_check_, std::nullopt};
    const auto wait = fetch_.waiting_for();
    if (!wait) return {check_started_, std::nullopt};  // it can go on at once
    return {check_started_ + CHECK_TIMEOUT, wait->socket, wait->readiness};
}

std::optional<WsTarget> TargetWatch::advance(TimePoint now) {
    while (true) {
        if (state_ == State::resting) {
            if (now < next_check_) return std::nullopt;
            start_check(now);
        }
        std::optional<std::string> body;
        if (now < check_started_ + CHECK_TIMEOUT) {
            auto outcome = fetch_.advance();
            if (!outcome) return std::nullopt;
            if (outcome->retry_at_once) {
                state_ = State::resting;
                next_check_ = now;
                continue;
            }
            if (outcome->body) body = std::move(*outcome->body);
        } else {
            fetch_.abandon();
        }
        // Over, one way or another (a check still open at its deadline is abandoned).
        state_ = State::resting;
        if (auto found = finish_check(std::move(body), now)) return found;
    }
}

void TargetWatch::start_check(TimePoint now) {
    // The resolver's new answer, when it has come, is where this check goes.
    if (resolution_) {
        if (auto answer = resolution_->take()) {
            if (*answer && !(*answer)->empty()) endpoints_ = std::move(**answer);
            resolution_.reset();
            failures_in_a_row_ = 0;
        }
    }
    state_ = State::checking;
    check_started_ = now;
    fetch_.start(endpoints_);
}

std::optional<WsTarget> TargetWatch::finish_check(std::optional<std::string> body, TimePoint now) {
    next_check_ = std::max(check_started_ + FOLLOW_INTERVAL, now);
    auto decision = decide_follow(shown_, body, rule_);
    if (decision.kind == FollowDecision::Kind::failure) {
        count_failure();
        return std::nullopt;
    }
    failures_in_a_row_ = 0;
    if (decision.kind == FollowDecision::Kind::no_target) return std::nullopt;
    shown_ = std::move(decision.target);
    if (decision.kind != FollowDecision::Kind::new_target) return std::nullopt;
    return shown_.ws_target;
}

// A host that keeps failing may have come back elsewhere (a container or a
// machine with a new address): its name is asked for again, once at a time.
// An address written as a literal cannot move.
void TargetWatch::count_failure() {
    if (++failures_in_a_row_ < RESOLVE_AFTER_FAILURES || resolution_) return;
    if (parse_literal_socket_address(address_)) return;
    resolution_.emplace(address_, resolver_);
}

}  // namespace vorpel::discovery
