#include "window/reload_budget.hpp"

#include <gtest/gtest.h>

namespace vorpel::window {
namespace {

using std::chrono::seconds;

TEST(ReloadBudget, ThreeReloadsInAnyMinute) {
    ReloadBudget budget;
    const auto start = ReloadBudget::Clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(budget.take(start));
    EXPECT_TRUE(budget.take(start + seconds(1)));
    EXPECT_TRUE(budget.take(start + seconds(2)));
    // The fourth within the minute is refused, and a refusal is not counted.
    EXPECT_FALSE(budget.take(start + seconds(3)));
    EXPECT_FALSE(budget.take(start + seconds(59)));
    // A minute after the first, one is free again; the next only after the second's minute.
    EXPECT_TRUE(budget.take(start + seconds(60)));
    EXPECT_FALSE(budget.take(start + seconds(60)));
    EXPECT_TRUE(budget.take(start + seconds(61)));
    EXPECT_TRUE(budget.take(start + seconds(62)));
    EXPECT_FALSE(budget.take(start + seconds(63)));
}

TEST(ReloadBudget, CrashesFarApartAreAlwaysReloaded) {
    ReloadBudget budget;
    auto now = ReloadBudget::Clock::time_point{};
    for (int i = 0; i < 10; ++i, now += seconds(25)) EXPECT_TRUE(budget.take(now)) << i;
}

}  // namespace
}  // namespace vorpel::window
