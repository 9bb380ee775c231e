#include "discovery/target_list.hpp"

#include "discovery/socket_address.hpp"
#include "platform/clock.hpp"
#include "platform/socket_wait.hpp"

namespace vorpel::discovery {

FetchOutcome fetch_once(TargetListFetch& fetch, std::string_view address) {
    fetch.start(resolve_socket_addresses(address));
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

base::Result<TargetListReply> fetch_target_list(std::string_view address) {
    const auto deadline = platform::monotonic_now() + DISCOVERY_TIMEOUT;
    TargetListFetch fetch{std::string(address)};
    while (true) {
        auto attempt = fetch_once(fetch, address);
        if (attempt.body) return TargetListReply{std::move(*attempt.body), fetch.endpoints()};
        if (platform::monotonic_now() >= deadline) return std::unexpected(std::move(attempt.body.error()));
        // The peer has answered, just not to HTTP/1.0: no reason to wait.
        if (!attempt.retry_at_once) platform::pause_for(RETRY_PAUSE);
    }
}

}  // namespace vorpel::discovery
