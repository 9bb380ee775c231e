#include "discovery/target_list.hpp"

#include "discovery/socket_address.hpp"
#include "platform/clock.hpp"
#include "platform/socket_wait.hpp"

namespace vorpel::discovery {

namespace {

// Runs the attempt `fetch` has started to its end, waiting on its socket.
FetchOutcome finish_attempt(TargetListFetch& fetch) {
    while (true) {
        if (auto outcome = fetch.advance()) return std::move(*outcome);
        const auto wait = fetch.waiting_for();
        // A silent peer ends the attempt after READ_TIMEOUT; a connect or a send
        // takes as long as the system lets it.
        const auto timeout = wait->receiving ? std::optional(READ_TIMEOUT) : std::nullopt;
        if (auto ready = platform::wait_for_socket(wait->socket, wait->readiness, timeout); !ready) {
            fetch.abandon();
            return {base::fail(std::move(ready.error()))};
        }
    }
}

}  // namespace

FetchOutcome fetch_once(TargetListFetch& fetch, std::string_view address) {
    fetch.start(resolve_socket_addresses(address));
    return finish_attempt(fetch);
}

FetchOutcome fetch_once(TargetListFetch& fetch, std::vector<platform::IpEndpoint> endpoints) {
    fetch.start(std::move(endpoints));
    return finish_attempt(fetch);
}

base::Result<TargetListReply> fetch_target_list(std::string_view address) {
    const auto deadline = platform::monotonic_now() + DISCOVERY_TIMEOUT;
    TargetListFetch fetch{std::string(address)};
    while (true) {
        auto attempt = fetch_once(fetch, address);
        if (attempt.body) return TargetListReply{std::move(*attempt.body), fetch.endpoints(), fetch.version()};
        if (platform::monotonic_now() >= deadline) return std::unexpected(std::move(attempt.body.error()));
        // The peer has answered, just not to HTTP/1.0: no reason to wait.
        if (!attempt.retry_at_once) platform::pause_for(RETRY_PAUSE);
    }
}

}  // namespace vorpel::discovery
