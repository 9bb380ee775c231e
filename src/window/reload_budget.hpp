#pragma once
// How often a crashed page is loaded again: at most three times in any
// minute, so that a page that crashes at once does not load forever.

#include <chrono>
#include <deque>

namespace vorpel::window {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int RELOADS_PER_MINUTE = 3;

    // True, and counted, when a reload at `now` stays within the budget.
    bool take(Clock::time_point now);

private:
    std::deque<Clock::time_point> recent_;
};

}  // namespace vorpel::window
