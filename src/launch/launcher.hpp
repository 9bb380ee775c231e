#pragma once
// Launch mode's start: runs a command so that every node process of its tree
// (however deep, through npm, nodemon, `node --watch`, child_process, cluster)
// opens its inspector on the loopback interface, reports itself here and waits
// for a debugger before its first line runs; `deno run` and `deno test` get
// deno's own flag for it. The command keeps the terminal.
//
// Passive like the relay: the caller waits for what waits() says on its loop
// and calls advance(). A request to end the program (Ctrl+C, SIGTERM, SIGHUP)
// is taken by advance() too: it ends the tree, removes the preload and ends
// the program as that request would have.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "launch/process_report.hpp"
#include "launch/report_channel.hpp"
#include "platform/clock.hpp"
#include "platform/process_tree.hpp"
#include "platform/sockets.hpp"
#include "platform/termination_signals.hpp"

namespace vorpel::launch {

using SocketWait = platform::SocketWait;

// The variable that gives the preload the report channel's address and the run's secret.
inline constexpr const char* REPORT_VARIABLE = "VORPEL_INSPECTOR_REPORT";
// How often the tree is looked at where the system gives nothing to wait on.
inline constexpr std::chrono::milliseconds POLL_INTERVAL = std::chrono::milliseconds(100);

class Launcher {
public:
    // Writes the preload, opens the report channel, starts `command`. Error: "failed to start <command>".
    static base::Result<std::unique_ptr<Launcher>> start(const std::vector<std::string>& command);
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    ~Launcher();  // ends the tree (if still running) and removes the preload

    std::vector<SocketWait> waits() const;  // what to wait on before advance()
    std::optional<platform::MonotonicClock::time_point> wake_at() const;  // advance() by then at the latest
    void advance(platform::MonotonicClock::time_point now);
    std::vector<ProcessReport> take_reports();  // reports received since the last call
    std::optional<int> exit_status() const;     // set once the command's first process has ended
    void end_tree();                            // TERM, KILL after 2 s; returns when the tree is gone

    // The folder that holds the preload (removed with it at the end).
    const std::filesystem::path& preload_folder() const { return folder_; }

private:
    Launcher(std::filesystem::path folder, ReportChannel channel, platform::TerminationSignals signals)
        : folder_(std::move(folder)), channel_(std::move(channel)), signals_(std::move(signals)) {}

    std::filesystem::path folder_;
    ReportChannel channel_;
    platform::TerminationSignals signals_;
    std::optional<platform::ProcessTree> tree_;
    std::vector<ProcessReport> early_reports_;  // deno's, known at start
};

}  // namespace vorpel::launch
