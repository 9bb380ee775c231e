// Retrying a system call that another program's hold refuses for a moment
// (moving a saved file over the old one while a scanner reads it).

#include <gtest/gtest.h>

#include <vector>

#include "platform/retry.hpp"

namespace vorpel::platform {
namespace {

constexpr unsigned long DENIED = 5;  // passes
constexpr unsigned long NO_SPACE = 112;  // lasts

TEST(RetryTest, RetriesOnlyPassingRefusalsAndOnlyAsOftenAsAllowed) {
    struct Case {
        const char* name;
        std::vector<unsigned long> answers;  // what each attempt returns
        unsigned long expected;
        int attempts_made;
    };
    const std::vector<Case> cases = {
        {"at once", {0}, 0, 1},
        {"after two refusals", {DENIED, DENIED, 0}, 0, 3},
        {"a lasting failure is not retried", {NO_SPACE, 0}, NO_SPACE, 1},
        {"refused past the attempts", {DENIED, DENIED, DENIED, DENIED, 0}, DENIED, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        int waits = 0;
        const unsigned long result = retry_passing_refusals(
            [&] { return c.answers[static_cast<std::size_t>(made++)]; }, [](unsigned long code) { return code == DENIED; },
            4, [&] { ++waits; });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(made, c.attempts_made);
        EXPECT_EQ(waits, made - 1);
    }
}

}  // namespace
}  // namespace vorpel::platform
