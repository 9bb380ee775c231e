/*
 * Writes straight to the stream's descriptor, looping until the text is used up; empty text
 * succeeds without a call.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {

PlatformResult<void> write_console(ConsoleStream stream, std::string_view text) {
    const int fd = stream == ConsoleStream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        // A write may be partial: 3 of 10 bytes taken leaves 7 for the next round.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void show_report_if_console_closes(std::string_view) {}

}  // namespace vorpel::platform
