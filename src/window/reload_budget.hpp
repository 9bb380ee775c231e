#pragma once
// How often a crashed page is loaded again: at most three times in any
// minute, so that a page that crashes at once does not load forever.

#include <chrono>
#include <deque>

namespace vorpel::webview {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int RELOADS_PER_MINUTE = 3;

    // True, and counted, when a reload at `now` stays within the budget.
    bool take(Clock::time_point now) {
        while (!recent_.empty() && now - recent_.front() >= std::chrono::minutes(1)) recent_.pop_front();
        if (recent_.size() >= RELOADS_PER_MINUTE) return false;
        recent_.push_back(now);
        return true;
    }

private:
    std::deque<Clock::time_point> recent_;
};

}  // namespace vorpel::webview
