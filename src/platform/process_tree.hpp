#pragma once
// A command started as the root of a tree of processes that the program can
// end as a whole: every process it starts, however deep and even when its
// parent has gone, stays in the tree, and end() leaves none of them alive.
// The command shares the program's terminal and standard streams.
//
// Passive like the program's other loop components: wait until handle() is
// readable, then call advance().

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

using namespace std::chrono_literals;

// How long the processes of a tree have to end after being asked, before they are killed.
inline constexpr std::chrono::milliseconds TREE_END_GRACE = 2000ms;

using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

class ProcessTree {
public:
    // Starts `command` (its first element looked up on PATH) with the program's
    // environment changed by `environment`. `leftover` is removed with
    // everything in it once the tree has ended, even when the program itself is
    // killed. Fails with the system's reason when the command cannot start.
    static PlatformResult<ProcessTree> start(const std::vector<std::string>& command,
                                             const EnvironmentChanges& environment,
                                             std::filesystem::path leftover);

    ProcessTree(ProcessTree&&) noexcept;
    ProcessTree& operator=(ProcessTree&&) noexcept;
    ~ProcessTree();  // end()

    std::int64_t root_pid() const { return root_pid_; }
    // The process that the root and every orphan of the tree have for parent
    // (ours, not the program's own); 0 when there is none.
    std::int64_t keeper_pid() const { return keeper_pid_; }

    // Readable when there is news for advance(); NONE once the tree has ended.
    std::intptr_t handle() const;
    void advance();

    // The root process's status once it has ended: its exit code, or 128 + N
    // after signal N.
    std::optional<int> exit_status() const { return exit_status_; }

    // Asks every process of the tree to end, kills those left after
    // TREE_END_GRACE, and returns when none is alive. Does nothing the second time.
    void end();

private:
    ProcessTree(std::intptr_t guard, std::intptr_t channel, std::int64_t keeper_pid)
        : guard_(guard), channel_(channel), keeper_pid_(keeper_pid) {}
    bool read_news(bool block);

    std::intptr_t guard_ = -1;    // the process that keeps the tree (a pid, or a Job Object)
    std::intptr_t channel_ = -1;  // our end of the line to it
    std::int64_t keeper_pid_ = 0;
    std::int64_t root_pid_ = 0;
    std::optional<int> exit_status_;
    std::string unread_;
};

// The program's own process id.
std::int64_t current_process_id();

}  // namespace vorpel::platform
