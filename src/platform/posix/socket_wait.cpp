#include "platform/socket_wait.hpp"

#include <poll.h>

#include <cerrno>
#include <climits>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {

PlatformResult<void> wait_for_socket(std::intptr_t socket, SocketReadiness readiness,
                                     std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    pollfd entry{static_cast<int>(socket), static_cast<short>(readiness == SocketReadiness::readable ? POLLIN : POLLOUT), 0};
    while (true) {
        int wait_ms = -1;
        if (timeout) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // EAGAIN is what recv reports when SO_RCVTIMEO runs out.
            if (left <= 0) return std::unexpected(system_error_text(EAGAIN));
            wait_ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0) return {};
        // A signal, or a poll that woke a little early: the time left decides.
        if (ready < 0 && errno != EINTR) return std::unexpected(system_error_text(errno));
    }
}

}  // namespace vorpel::platform
