/*
 * Appends timestamped lines to a file chosen once, on first use, by an environment variable; a
 * null file pointer means logging is off.
 */
#include "platform/moment_log.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/environment.hpp"

namespace vorpel::platform {
namespace {

struct MomentFile {
    std::mutex lock;
    std::FILE* file = nullptr;

    MomentFile() {
        if (auto path = environment_variable("VORPEL_INSPECTOR_MOMENTS"); path && !path->empty()) {
            file = std::fopen(path->c_str(), "a");
        }
    }
};

MomentFile& moment_file() {
    static MomentFile* file = new MomentFile;  // never destroyed: moments may come while the process ends
    return *file;
}

}  // namespace

bool moments_logged() { return moment_file().file != nullptr; }

void log_moment(std::string_view what) {
    MomentFile& moments = moment_file();
    // Read without the lock: the pointer is set in the constructor and not changed afterwards.
    if (moments.file == nullptr) return;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(monotonic_now().time_since_epoch()).count();
    const std::string line = std::to_string(now) + " " + std::string(what) + "\n";
    // The lock keeps one line's write and flush together. The time was taken before it, so threads
    // that race may leave lines slightly out of time order.
    const std::lock_guard guard(moments.lock);
    std::fwrite(line.data(), 1, line.size(), moments.file);
    std::fflush(moments.file);
}

}  // namespace vorpel::platform
