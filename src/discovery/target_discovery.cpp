/*
 * Finds the first target of an inspector in steps that never block: resolving, then fetching, with
 * resting between a failure and the next try. advance() moves the state, and next_wait() reads it
 * to say when to call again. Failures pass through failed(), which alone decides between another
 * try and the final error. Endpoints that were resolved once are reused by the later attempts.
 */
#include "discovery/target_discovery.hpp"

#include <utility>

#include "discovery/target_list.hpp"

namespace vorpel::discovery {

// The address is copied into address_ and moved only into fetch_, which is declared last. Members
// are initialised in declaration order, so declaring fetch_ above address_ would leave address_ a
// copy of a moved-from string.
TargetDiscovery::TargetDiscovery(std::string address, TimePoint now, Resolver resolver)
    : address_(address),
      resolver_(std::move(resolver)),
      deadline_(now + DISCOVERY_TIMEOUT),
      attempt_started_(now),
      next_attempt_(now),
      fetch_(std::move(address)) {
    resolution_.emplace(address_, resolver_);
}

TargetDiscovery::Wait TargetDiscovery::next_wait() const {
    switch (state_) {
        case State::resolving:
            return {next_attempt_ + RESOLUTION_POLL, std::nullopt};
        case State::resting:
            return {next_attempt_, std::nullopt};
        case State::fetching:
            if (const auto wait = fetch_.waiting_for()) {
                // The limit runs from the start of the attempt, so bytes that trickle in do not
                // extend it.
                return {attempt_started_ + READ_TIMEOUT, wait->socket, wait->readiness};
            }
            return {attempt_started_, std::nullopt};  // it can go on at once
        case State::done:
            break;
    }
    return {TimePoint::max(), std::nullopt};
}

std::optional<base::Result<DiscoveredTarget>> TargetDiscovery::advance(TimePoint now) {
    while (true) {
        switch (state_) {
            case State::done:
                return std::nullopt;
            case State::resolving: {
                auto answer = resolution_->take();
                if (!answer) {
                    next_attempt_ = now;  // looked at again RESOLUTION_POLL from here
                    return std::nullopt;
                }
                resolution_.reset();
                endpoints_ = std::move(*answer);
                if (!endpoints_) {
                    // The error is copied and endpoints_ keeps its own, which is how
                    // State::resting later knows to resolve again instead of connecting.
                    if (auto outcome = failed(endpoints_.error(), false, now)) return outcome;
                    continue;
                }
                start_attempt(now);
                continue;
            }
            case State::resting:
                if (now < next_attempt_) return std::nullopt;
                if (!endpoints_) {
                    // The name did not resolve: it is asked for again, still off this thread.
                    state_ = State::resolving;
                    resolution_.emplace(address_, resolver_);
                    next_attempt_ = now;
                    return std::nullopt;
                }
                start_attempt(now);
                continue;
            case State::fetching: {
                if (now >= attempt_started_ + READ_TIMEOUT) {
                    fetch_.abandon();
                    auto error = base::Error::from_message("no answer within " + std::to_string(READ_TIMEOUT.count()) + " ms");
                    if (auto outcome = failed(std::move(error), false, now)) return outcome;
                    continue;
                }
                auto outcome = fetch_.advance();
                if (!outcome) return std::nullopt;
                if (outcome->body) {
                    state_ = State::done;
                    return discovered_target(address_, TargetListReply{std::move(*outcome->body), fetch_.endpoints(),
                                                                       fetch_.version()});
                }
                if (auto ended = failed(std::move(outcome->body.error()), outcome->retry_at_once, now)) return ended;
                continue;
            }
        }
    }
}

void TargetDiscovery::start_attempt(TimePoint now) {
    state_ = State::fetching;
    attempt_started_ = now;
    fetch_.start(*endpoints_);
}

// Gives the final error at or after the deadline, else nothing, which sends advance() round its
// loop again. With at_once, next_attempt_ equals now, so the same advance() call starts the next
// attempt. A failure 4999 ms after the start still earns another attempt, due at 5149 ms and
// abandoned from 8149 ms on.
std::optional<base::Result<DiscoveredTarget>> TargetDiscovery::failed(base::Error error, bool at_once, TimePoint now) {
    if (now >= deadline_) {
        state_ = State::done;
        return std::unexpected(std::move(error).context(discovery_context(address_)));
    }
    state_ = State::resting;
    next_attempt_ = at_once ? now : now + RETRY_PAUSE;
    return std::nullopt;
}

}  // namespace vorpel::discovery
