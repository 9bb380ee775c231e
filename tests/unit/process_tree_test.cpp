// Commands started as a tree of processes: their status, a command that cannot
// start, and the end of a tree whose processes hide (a new session, an ignored
// TERM, a parent that has gone).
#include "platform/process_tree.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vorpel::platform {
namespace {

std::optional<int> wait_for_status(ProcessTree& tree) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!tree.exit_status() && std::chrono::steady_clock::now() < give_up) {
        pollfd ready{static_cast<int>(tree.handle()), POLLIN, 0};
        ::poll(&ready, 1, 100);
        tree.advance();
    }
    return tree.exit_status();
}

TEST(ProcessTree, TheRootsStatusComesBack) {
    const struct {
        std::string script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
        // A child left running does not hold the root's status back.
        {"sleep 30 & exit 5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto tree = ProcessTree::start({"sh", "-c", c.script}, {}, {});
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_GT(tree->root_pid(), 0);
        EXPECT_EQ(wait_for_status(*tree), c.status);
    }
}

TEST(ProcessTree, ACommandThatCannotStartSaysWhy) {
    auto missing = ProcessTree::start({"vorpel-no-such-command"}, {}, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto folder = std::filesystem::temp_directory_path();
    auto not_a_program = ProcessTree::start({folder.string()}, {}, {});
    ASSERT_FALSE(not_a_program);
    EXPECT_EQ(not_a_program.error(), "Permission denied (os error 13)");
}

TEST(ProcessTree, TheEnvironmentIsChangedAsAsked) {
    const auto file = std::filesystem::temp_directory_path() / ("vorpel_tree_env_" + std::to_string(::getpid()));
    ::setenv("VORPEL_TREE_TEST_KEPT", "kept", 1);
    ::setenv("VORPEL_TREE_TEST_CHANGED", "old", 1);
    auto tree = ProcessTree::start(
        {"sh", "-c", "echo \"$VORPEL_TREE_TEST_KEPT $VORPEL_TREE_TEST_CHANGED $VORPEL_TREE_TEST_NEW\" > \"$0\"", file.string()},
        {{"VORPEL_TREE_TEST_CHANGED", "new value"}, {"VORPEL_TREE_TEST_NEW", "x"}}, {});
    ASSERT_TRUE(tree) << tree.error();
    EXPECT_EQ(wait_for_status(*tree), 0);
    std::ifstream written(file);
    std::string line;
    std::getline(written, line);
    EXPECT_EQ(line, "kept new value x");
    std::filesystem::remove(file);
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Ending leaves nothing alive: not a process in a session of its own whose
// parent has gone, not one that ignores TERM (killed after the grace), and the
// leftover folder is removed.
TEST(ProcessTree, EndLeavesNoProcessAliveAndRemovesTheLeftover) {
    const auto leftover = std::filesystem::temp_directory_path() / ("vorpel_tree_" + std::to_string(::getpid()));
    std::filesystem::create_directories(leftover);
    const auto pids = leftover / "pids";
    const std::string script =
        "setsid sh -c 'echo $$ >> \"$0\"; sleep 300' \"$0\" & "        // a new session, its parent gone soon
        "sh -c 'trap \"\" TERM; echo $$ >> \"$0\"; while :; do sleep 0.1; done' \"$0\" & "  // ignores TERM
        "echo $$ >> \"$0\"; sleep 300";
    auto tree = ProcessTree::start({"sh", "-c", script, pids.string()}, {}, leftover);
    ASSERT_TRUE(tree) << tree.error();
    std::vector<pid_t> started;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (started.size() < 3 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
        started.clear();
        std::ifstream file(pids);
        for (pid_t pid; file >> pid;) started.push_back(pid);
    }
    ASSERT_EQ(started.size(), 3u);
    const auto begin = std::chrono::steady_clock::now();
    tree->end();
    const auto took = std::chrono::steady_clock::now() - begin;
    for (const pid_t pid : started) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_GE(took, TREE_END_GRACE) << "the one that ignores TERM is killed only after the grace";
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(tree->exit_status(), 128 + SIGTERM);
    tree->end();  // a second time does nothing
}

}  // namespace
}  // namespace vorpel::platform
