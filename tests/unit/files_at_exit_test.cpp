// Files that must not outlive the program (the partial file of a save) are
// removed however the process ends: through exit_process (the window closed,
// an error report) or a signal that ends it. Each case runs in a child process.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace vorpel::platform {
namespace {

namespace fs = std::filesystem;

struct Ending {
    const char* name;
    void (*end)();
    int expected_signal;  // 0: an exit with status 3
};

TEST(FilesAtExitTest, RegisteredFilesGoWhicheverWayTheProcessEnds) {
    const Ending endings[] = {
        {"exit_process", [] { exit_process(3); }, 0},
        {"SIGTERM", [] { ::raise(SIGTERM); }, SIGTERM},
        {"SIGINT", [] { ::raise(SIGINT); }, SIGINT},
        {"SIGHUP", [] { ::raise(SIGHUP); }, SIGHUP},
    };
    const fs::path folder = fs::temp_directory_path() / ("vorpel_at_exit_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const fs::path removed = folder / "save.partial";
        const fs::path kept = folder / "done.partial";
        std::ofstream(removed) << "half";
        std::ofstream(kept) << "whole";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            remove_at_exit(removed);
            remove_at_exit(kept);
            keep_at_exit(kept);
            ending.end();
            ::_exit(99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ending.expected_signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), ending.expected_signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 3);
        }
        EXPECT_FALSE(fs::exists(removed));
        EXPECT_TRUE(fs::exists(kept));
        fs::remove(kept);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vorpel::platform
