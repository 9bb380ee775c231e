/*
 * Keeps the times of granted reloads, oldest first; a refused one is not recorded and uses up
 * nothing.
 */
#include "window/reload_budget.hpp"

namespace vorpel::window {

bool ReloadBudget::take(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= std::chrono::minutes(1)) recent_.pop_front();
    if (recent_.size() >= RELOADS_PER_MINUTE) return false;
    recent_.push_back(now);
    return true;
}

}  // namespace vorpel::window
