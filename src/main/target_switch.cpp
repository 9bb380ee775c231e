/*
 * Moves the relay and then the page to a new target. switch_to finishes at once when there is no
 * relay or the authority is unchanged; otherwise it parks the switch in pending_, and a timer runs
 * poll until the resolver answers. pending_ is filled before timer_ and both are cleared together,
 * so poll can use pending_ unchecked.
 */
#include "main/target_switch.hpp"

#include "discovery/target_lines.hpp"
#include "main/error_report.hpp"
#include "platform/console.hpp"

namespace vorpel::main {

relay::RelayTarget relay_target_of(const discovery::WsTarget& target) {
    const auto slash = target.target.find('/');
    relay::RelayTarget relay_target;
    relay_target.authority = target.target.substr(0, slash);
    relay_target.path = slash == std::string::npos ? "/" : target.target.substr(slash);
    return relay_target;
}

TargetSwitch::TargetSwitch(window::EventLoop& loop, relay::Relay* relay, Show show, discovery::Resolver resolver)
    : loop_(loop), relay_(relay), show_(std::move(show)), resolver_(std::move(resolver)) {}

void TargetSwitch::switch_to(const discovery::WsTarget& target) {
    // Dropped on every path, so that an older lookup cannot finish later and replace this target.
    pending_.reset();
    timer_.reset();
    if (relay_ == nullptr) {
        show_(target);
        return;
    }
    relay::RelayTarget relay_target = relay_target_of(target);
    // A restarted target on the same host costs the window's thread nothing.
    if (relay_target.authority == relay_->target().authority) {
        relay_target.endpoints = relay_->target().endpoints;
        relay_->set_target(std::move(relay_target));
        show_(target);
        return;
    }
    discovery::BackgroundResolution resolution(relay_target.authority, resolver_);
    pending_.emplace(Pending{target, std::move(relay_target), std::move(resolution)});
    timer_ = window::add_timer(loop_, RESOLUTION_POLL, [this] { poll(); });
}

void TargetSwitch::poll() {
    // Two layers: an empty optional means still resolving, an error inside it means the lookup
    // failed.
    auto answer = pending_->resolution.take();
    if (!answer) {
        timer_ = window::add_timer(loop_, RESOLUTION_POLL, [this] { poll(); });
        return;
    }
    Pending pending = std::move(*pending_);
    pending_.reset();
    timer_.reset();  // this callback's own source: nothing of it is used below
    if (!*answer) {
        // The frontend keeps the target it has; loading it again would hide that the new one was not reached.
        const base::Error error = std::move(answer->error())
                                      .context("failed to follow the inspector target at " +
                                               discovery::escape_for_line(pending.target.target));
        (void)platform::write_console(platform::ConsoleStream::standard_error, format_error_report(error));
        return;
    }
    pending.relay_target.endpoints = std::move(**answer);
    relay_->set_target(std::move(pending.relay_target));
    show_(pending.target);
}

}  // namespace vorpel::main
