#include "platform/termination_signals.hpp"

#include <windows.h>

#include <atomic>
#include <utility>

// The console's Ctrl+C, Ctrl+Break and close come on a thread of the system's;
// the number is kept for take(), which the loop polls (there is no socket to
// wake it with), as the POSIX signal it stands for.

namespace vorpel::platform {
namespace {

constexpr int INTERRUPT = 2;  // SIGINT
constexpr int HANG_UP = 1;    // SIGHUP
constexpr int TERMINATE = 15; // SIGTERM
std::atomic<int> pending{0};

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        pending = INTERRUPT;
        return TRUE;
    case CTRL_BREAK_EVENT:
        pending = TERMINATE;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process when this returns: give the loop a moment.
        pending = HANG_UP;
        ::Sleep(3000);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

PlatformResult<TerminationSignals> TerminationSignals::catch_them() {
    pending = 0;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    return TerminationSignals(-1, 0);
}

TerminationSignals::TerminationSignals(TerminationSignals&& other) noexcept
    : read_end_(std::exchange(other.read_end_, -1)), write_end_(std::exchange(other.write_end_, -1)) {}

TerminationSignals& TerminationSignals::operator=(TerminationSignals&& other) noexcept {
    if (this != &other) {
        std::swap(read_end_, other.read_end_);
        std::swap(write_end_, other.write_end_);
    }
    return *this;
}

// write_end_ is 0 for the object that holds the handler, -1 for a moved-from one.
TerminationSignals::~TerminationSignals() {
    if (write_end_ == 0) ::SetConsoleCtrlHandler(on_console_event, FALSE);
}

std::optional<int> TerminationSignals::take() {
    const int number = pending.exchange(0);
    if (number == 0) return std::nullopt;
    return number;
}

void TerminationSignals::end_as_asked(int signal_number) {
    // What a console program ended by Ctrl+C exits with.
    ::ExitProcess(signal_number == INTERRUPT ? 0xC000013A : static_cast<UINT>(128 + signal_number));
}

}  // namespace vorpel::platform
