#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_error.hpp"

namespace vorpel::platform {
namespace {

// Read from a signal handler: slots of paths in storage that a handler may
// read at any moment (a slot is emptied before its text is freed).
constexpr std::size_t SLOTS = 64;
std::array<std::atomic<char*>, SLOTS> removed_at_exit{};

void remove_registered() {
    for (auto& slot : removed_at_exit) {
        if (const char* path = slot.load()) ::unlink(path);
    }
}

void on_ending_signal(int signal_number) {
    remove_registered();
    // End as the signal would have ended us.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void watch_ending_signals() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        // A signal someone chose to ignore stays ignored.
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &on_ending_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

PlatformResult<void> failure(int error_number) { return std::unexpected(system_error_text(error_number)); }

}  // namespace

PlatformResult<void> create_new_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno);
    ::close(fd);
    return {};
}

PlatformResult<void> flush_file_to_disk(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    const int result = ::fsync(fd);
    const int error_number = errno;
    ::close(fd);
    if (result != 0) return failure(error_number);
    return {};
}

PlatformResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename() replaces the target in one step.
    if (::rename(from.c_str(), to.c_str()) != 0) return failure(errno);
    return {};
}

void remove_at_exit(const std::filesystem::path& path) {
    watch_ending_signals();
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return;
    for (auto& slot : removed_at_exit) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);  // past the slots: left behind by a signal, still removed by its owner
}

void keep_at_exit(const std::filesystem::path& path) {
    for (auto& slot : removed_at_exit) {
        char* held = slot.load();
        if (held != nullptr && path == held && slot.compare_exchange_strong(held, nullptr)) std::free(held);
    }
}

void remove_files_at_exit() { remove_registered(); }

}  // namespace vorpel::platform
