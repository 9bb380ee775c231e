/*
 * Turns termination signals into bytes in a pipe, so that an event loop can handle them as
 * ordinary input. catch_them opens the pipe and installs the handler, the handler writes the
 * signal's number, and take reads it back. After cleaning up, the program can call end_as_asked to
 * die from that same signal.
 */
#include "platform/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {
namespace {

constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
// A handler receives nothing but the signal number, so the pipe's write end has to be reachable
// from a global.
volatile sig_atomic_t write_end_for_handler = -1;

extern "C" void on_termination_signal(int signal_number) {
    // The self-pipe: the loop wakes on its read end.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal_number);
    if (write_end_for_handler >= 0) {
        ssize_t ignored = ::write(write_end_for_handler, &number, 1);
        (void)ignored;
    }
    // The interrupted code may be about to read errno, which write can change.
    errno = saved;
}

}  // namespace

PlatformResult<TerminationSignals> TerminationSignals::catch_them() {
    int ends[2];
    // O_NONBLOCK serves both ends: a full pipe cannot hang the handler, and take returns at once
    // when nothing has come.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(system_error_text(errno));
    // Set before the handlers are installed, so the first signal already finds the pipe.
    write_end_for_handler = ends[1];
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : CAUGHT) ::sigaction(signal_number, &action, nullptr);
    return TerminationSignals(ends[0], ends[1]);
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

TerminationSignals::~TerminationSignals() {
    // A moved-from object holds -1 and must leave the handlers alone.
    if (read_end_ < 0) return;
    // Handlers go first, then the global, then the descriptors, so that no late signal writes to a
    // closed or reused descriptor.
    for (const int signal_number : CAUGHT) ::signal(signal_number, SIG_DFL);
    write_end_for_handler = -1;
    ::close(static_cast<int>(read_end_));
    ::close(static_cast<int>(write_end_));
}

std::optional<int> TerminationSignals::take() {
    unsigned char number = 0;
    if (read_end_ >= 0 && ::read(static_cast<int>(read_end_), &number, 1) == 1) return number;
    return std::nullopt;
}

void TerminationSignals::end_as_asked(int signal_number) {
    // As the default action would have: the parent (a shell) sees the signal.
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    // A blocked signal would only stay pending after raise, so it is unblocked first.
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    // Reached only if raise did not end the process; gives the shell's usual status, such as 130
    // for SIGINT (2).
    std::_Exit(128 + signal_number);
}

}  // namespace vorpel::platform
