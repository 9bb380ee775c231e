#pragma once
// The requests to end that a terminal or a session sends a foreground program
// (Ctrl+C, kill, a closed terminal), taken as events on the program's loop
// instead of ending it on the spot, so that it can clean up first.

#include <cstdint>
#include <optional>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

class TerminationSignals {
public:
    // From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C and console close on
    // Windows) are held for take(); only one object may exist at a time.
    static PlatformResult<TerminationSignals> catch_them();

    TerminationSignals(TerminationSignals&&) noexcept;
    TerminationSignals& operator=(TerminationSignals&&) noexcept;
    ~TerminationSignals();  // the default handling again

    // Readable when a request has come.
    std::intptr_t handle() const { return read_end_; }
    // The signal number of a request that came, if any.
    std::optional<int> take();

    // Ends the process as that request would have ended it without us.
    [[noreturn]] static void end_as_asked(int signal_number);

private:
    TerminationSignals(std::intptr_t read_end, std::intptr_t write_end) : read_end_(read_end), write_end_(write_end) {}
    std::intptr_t read_end_ = -1;
    std::intptr_t write_end_ = -1;
};

}  // namespace vorpel::platform
