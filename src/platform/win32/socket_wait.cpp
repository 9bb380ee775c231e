#include "platform/socket_wait.hpp"

#include <winsock2.h>

#include "platform/win32/system_error.hpp"

namespace vorpel::platform {

PlatformResult<void> wait_for_socket(std::intptr_t socket, SocketReadiness readiness,
                                     std::optional<std::chrono::milliseconds> timeout) {
    const SOCKET handle = static_cast<SOCKET>(socket);
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (readiness == SocketReadiness::readable) {
        FD_SET(handle, &readable);
    } else {
        // Winsock reports a failed connect in the exception set, not the write set.
        FD_SET(handle, &writable);
        FD_SET(handle, &failed);
    }
    timeval limit{};
    if (timeout) limit = {static_cast<long>(timeout->count() / 1000), static_cast<long>(timeout->count() % 1000) * 1000};
    const int ready = ::select(0, &readable, &writable, &failed, timeout ? &limit : nullptr);
    if (ready == SOCKET_ERROR) return std::unexpected(system_error_text(static_cast<std::uint32_t>(::WSAGetLastError())));
    // WSAETIMEDOUT is what recv reports when SO_RCVTIMEO runs out.
    if (ready == 0) return std::unexpected(system_error_text(WSAETIMEDOUT));
    return {};
}

}  // namespace vorpel::platform
