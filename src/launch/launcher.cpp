/*
 * Starts a command as a process tree that reports to a channel opened beforehand, then keeps both
 * going without blocking the caller's loop. start() gathers the folder, preload, channel and
 * signal handling before it runs anything. After that the caller waits by waits() and wake_at(),
 * calls advance(), and collects with take_reports(). The folder has to outlast the tree, so each
 * way out ends the tree first and removes the folder second.
 */
#include "launch/launcher.hpp"

#include <fstream>
#include <system_error>

#include "launch/deno_command.hpp"
#include "launch/node_options.hpp"
#include "launch/preload_script.hpp"
#include "platform/environment.hpp"
#include "platform/listening_socket.hpp"
#include "platform/private_folder.hpp"

namespace vorpel::launch {
namespace {

// Failure is ignored because there is nobody to tell during cleanup. A folder that is already gone
// is no error either, so a second call does no harm.
void remove_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

base::Result<std::filesystem::path> write_preload(const std::filesystem::path& folder) {
    const auto path = folder / "preload.js";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(PRELOAD_SCRIPT.data(), static_cast<std::streamsize>(PRELOAD_SCRIPT.size()));
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only at the end, on a full disk for example.
    file.close();
    if (!file) return base::fail("cannot write " + path.string());
    return path;
}

// A port that was free a moment ago, for deno's inspector.
base::Result<std::uint16_t> free_loopback_port() {
    auto listener = platform::ListeningSocket::listen_on_loopback();
    if (!listener) return base::fail("failed to listen on the loopback interface: " + listener.error());
    return listener->port();
}

std::string joined(const std::vector<std::string>& command) {
    std::string text;
    for (const auto& argument : command) text += (text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace

base::Result<std::unique_ptr<Launcher>> Launcher::start(const std::vector<std::string>& command) {
    // front() must not be called on an empty command, so the message then ends after "failed to
    // start ".
    const std::string context = "failed to start " + (command.empty() ? std::string() : command.front());
    if (command.empty()) return base::fail(context);

    auto folder = platform::create_private_folder("vorpel_inspector-");
    if (!folder) return std::unexpected(base::Error::from_message(folder.error()).context(context));
    auto preload = write_preload(*folder);
    auto channel = ReportChannel::open();
    auto signals = platform::TerminationSignals::catch_them();
    // Other commands get port 0 as a success. It is never used, because
    // deno_command_with_inspector returns nothing for them.
    auto deno_port = is_deno_command(command) ? free_loopback_port() : base::Result<std::uint16_t>(0);
    // All four are tried before any is checked, so one block cleans up for them. No Launcher
    // exists yet whose destructor would remove the folder.
    if (!preload || !channel || !signals || !deno_port) {
        remove_folder(*folder);
        if (!signals) return std::unexpected(base::Error::from_message(signals.error()).context(context));
        // Takes the first that failed, in the order they were made. error() may be called only on
        // a result that holds one, which is why the last needs no test.
        auto error = !preload ? preload.error() : !channel ? channel.error() : deno_port.error();
        return std::unexpected(std::move(error).context(context));
    }
    // The constructor is private, so make_unique cannot reach it. The launcher comes before the
    // tree because the environment below needs the address of its channel.
    std::unique_ptr<Launcher> launcher(new Launcher(*folder, std::move(*channel), std::move(*signals)));

    const auto deno_command = deno_command_with_inspector(command, *deno_port);
    platform::EnvironmentChanges environment = {{REPORT_VARIABLE, launcher->channel_.address()}};
    // deno reads NODE_OPTIONS too; it gets its own flag instead.
    if (!deno_command) {
        environment.emplace_back("NODE_OPTIONS",
                                 node_options_with_preload(platform::environment_variable("NODE_OPTIONS"), *preload));
    }
    auto tree = platform::ProcessTree::start(deno_command.value_or(command), environment, *folder);
    if (!tree) {
        remove_folder(*folder);
        return std::unexpected(base::Error::from_message(tree.error()).context(context));
    }
    launcher->tree_.emplace(std::move(*tree));
    // The parent is given as this program, the same as take_reports() gives for node processes
    // directly under the keeper.
    if (deno_command) {
        // deno waits for a debugger itself; it is its own report.
        launcher->early_reports_.push_back(ProcessReport{
            .pid = launcher->tree_->root_pid(),
            .parent_pid = platform::current_process_id(),
            .ws_url = {},
            .inspector_http_address = "127.0.0.1:" + std::to_string(*deno_port),
            .title = joined(command),
            .url = {},
        });
    }
    return launcher;
}

// The tree goes first, since a process still starting in it may have yet to load the preload.
Launcher::~Launcher() {
    end_tree();
    remove_folder(folder_);
}

std::vector<SocketWait> Launcher::waits() const {
    auto waits = channel_.waits();
    // A negative handle means there is nothing to wait on; wake_at() tests for the same and polls
    // instead.
    if (signals_.handle() >= 0) waits.push_back({signals_.handle(), platform::SocketReadiness::readable});
    if (tree_ && tree_->handle() >= 0) waits.push_back({tree_->handle(), platform::SocketReadiness::readable});
    return waits;
}

std::optional<platform::MonotonicClock::time_point> Launcher::wake_at() const {
    auto wake = channel_.wake_at();
    // Where the system gives no socket to wait on (Windows), the tree and the
    // requests to end are looked at every POLL_INTERVAL instead.
    const bool tree_unwatched = tree_ && tree_->handle() < 0 && !tree_->exit_status();
    // A tree that has ended no longer needs polling, but signals without a handle do for as long
    // as the launcher lives. With a connection deadline 5 s away, the poll makes the wake time 100
    // ms from now.
    if (tree_unwatched || signals_.handle() < 0) {
        const auto poll = platform::monotonic_now() + POLL_INTERVAL;
        if (!wake || poll < *wake) wake = poll;
    }
    return wake;
}

void Launcher::advance(platform::MonotonicClock::time_point now) {
    // end_as_asked ends the program, so the work of the destructor is done here beforehand.
    if (const auto signal_number = signals_.take()) {
        end_tree();
        remove_folder(folder_);
        platform::TerminationSignals::end_as_asked(*signal_number);
    }
    if (tree_) tree_->advance();
    channel_.advance(now);
}

std::vector<ProcessReport> Launcher::take_reports() {
    // The exchange empties the member, so deno's report is handed out once, ahead of those from
    // the channel.
    auto reports = std::exchange(early_reports_, {});
    for (auto& report : channel_.take_reports()) {
        // The keeper of the tree is ours, not the user's: its children are the program's.
        if (tree_ && report.parent_pid == tree_->keeper_pid()) report.parent_pid = platform::current_process_id();
        reports.push_back(std::move(report));
    }
    return reports;
}

std::optional<int> Launcher::exit_status() const { return tree_ ? tree_->exit_status() : std::nullopt; }

// tree_ is empty when start() failed to run the command and the destructor comes here.
void Launcher::end_tree() {
    if (tree_) tree_->end();
}

}  // namespace vorpel::launch
