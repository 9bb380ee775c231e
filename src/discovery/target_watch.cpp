#include "discovery/target_watch.hpp"

#include <algorithm>

namespace vorpel::discovery {

TargetWatch::TargetWatch(std::string address, std::vector<platform::IpEndpoint> endpoints, WsTarget shown,
                         TargetSelection select, TimePoint now)
    : endpoints_(std::move(endpoints)),
      shown_(std::move(shown)),
      select_(std::move(select)),
      fetch_(std::move(address)),
      next_check_(now + FOLLOW_INTERVAL) {}

TargetWatch::Wait TargetWatch::next_wait() const {
    if (!fetch_.open()) return {next_check_, std::nullopt};
    const auto wait = fetch_.waiting_for();
    return {check_started_ + CHECK_TIMEOUT, wait->socket, wait->readiness};
}

std::optional<WsTarget> TargetWatch::advance(TimePoint now) {
    while (true) {
        if (!fetch_.open()) {
            if (now < next_check_) return std::nullopt;
            check_started_ = now;
            fetch_.start(endpoints_);
        }
        std::optional<std::string> body;
        if (now < check_started_ + CHECK_TIMEOUT) {
            auto outcome = fetch_.advance();
            if (!outcome) return std::nullopt;
            if (outcome->retry_at_once) {
                next_check_ = now;
                continue;
            }
            if (outcome->body) body = std::move(*outcome->body);
        } else {
            fetch_.abandon();
        }
        // Over, one way or another (a check still open at its deadline is abandoned).
        if (auto found = finish_check(std::move(body), now)) return found;
    }
}

std::optional<WsTarget> TargetWatch::finish_check(std::optional<std::string> body, TimePoint now) {
    next_check_ = std::max(check_started_ + FOLLOW_INTERVAL, now);
    auto decision = decide_follow(shown_, body, select_);
    if (decision.kind != FollowDecision::Kind::new_target) return std::nullopt;
    shown_ = decision.ws_target;
    return std::move(decision.ws_target);
}

}  // namespace vorpel::discovery
