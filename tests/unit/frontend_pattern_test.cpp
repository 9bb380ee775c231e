/*
 * Checks that the frontend pattern is read from the environment on each call, and that an unset
 * variable gives none.
 */
#include "main/frontend_pattern.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorpel::main {
namespace {

TEST(FrontendPattern, ReadsTheEnvironment) {
    ::setenv(FRONTEND_PATTERN_VARIABLE, "http://mine/{ws}", 1);
    // The placeholder comes back as written, not yet replaced.
    EXPECT_EQ(frontend_pattern_from_environment(), "http://mine/{ws}");
    ::setenv(FRONTEND_PATTERN_VARIABLE, "\xff{ws}", 1);  // not Unicode: ignored
    EXPECT_EQ(frontend_pattern_from_environment(), std::nullopt);
    ::unsetenv(FRONTEND_PATTERN_VARIABLE);
    EXPECT_EQ(frontend_pattern_from_environment(), std::nullopt);
}

}  // namespace
}  // namespace vorpel::main
