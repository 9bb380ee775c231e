// The process ends through _Exit, which skips the sanitizer's check at exit:
// exit_process must run the leak check itself, or leaks in the real program go
// unseen. Only sanitizer builds have a check to run.

#include <gtest/gtest.h>

#include "platform/leak_check.hpp"
#include "platform/process.hpp"

#if VORPEL_LEAK_CHECK
namespace vorpel::platform {
namespace {

// Not inlined, and the only copy of the address is overwritten, so that no
// stack slot or register of the caller still points at the bytes.
[[gnu::noinline]] void leak_100_bytes() {
    char* volatile bytes = new char[100];
    bytes[0] = 'x';
    bytes = nullptr;
}

TEST(ExitProcessDeathTest, ReportsALeakBeforeTheProcessEnds) {
    EXPECT_EXIT(
        {
            leak_100_bytes();
            platform::exit_process(0);
        },
        [](int status) { return status != 0; }, "Direct leak of 100 byte\\(s\\) in 1 object\\(s\\)");
}

TEST(ExitProcessDeathTest, EndsWithTheStatusWhenNothingLeaked) {
    EXPECT_EXIT(platform::exit_process(7), testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace vorpel::platform
#endif
