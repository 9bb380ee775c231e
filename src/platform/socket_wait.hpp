#pragma once
// Waiting on one non-blocking socket, for a caller that has no event loop of
// its own (the start-up fetch, before the window exists).

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/platform_result.hpp"
#include "platform/sockets.hpp"

namespace vorpel::platform {

// Blocks until `socket` is ready for `readiness` (for a connect under way:
// until it has ended, well or badly), for at most `timeout` when there is one.
// When the time runs out it fails with the system's error for a receive that
// timed out, the text a blocking receive under SO_RCVTIMEO would give.
PlatformResult<void> wait_for_socket(std::intptr_t socket, SocketReadiness readiness,
                                     std::optional<std::chrono::milliseconds> timeout);

}  // namespace vorpel::platform
