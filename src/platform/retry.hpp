#pragma once
// Retrying a system call that another program's hold can refuse for a moment.

#include <chrono>
#include <functional>

namespace vorpel::platform {

// Calls `attempt` (0 on success, else the system's error code) until it
// succeeds, fails with a code that `passes` calls lasting, or has been made
// `attempts` times, calling `wait` between two attempts. The last code.
inline unsigned long retry_passing_refusals(const std::function<unsigned long()>& attempt,
                                            const std::function<bool(unsigned long code)>& passes, int attempts,
                                            const std::function<void()>& wait) {
    unsigned long code = attempt();
    for (int made = 1; code != 0 && made < attempts && passes(code); ++made) {
        wait();
        code = attempt();
    }
    return code;
}

}  // namespace vorpel::platform
