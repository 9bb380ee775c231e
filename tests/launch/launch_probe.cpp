// A test-only driver of the launcher: starts the command after "--" through
// vorpel::launch on a plain poll loop and prints, each as one JSON line on
// standard output, the preload's folder, every process report, and the
// command's exit status when its first process ends. Then it ends the tree and
// exits 0, or with --keep goes on (reports included) until a signal ends it.
// A command that cannot start gets the error report and status 1.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "launch/launcher.hpp"
#include "main/error_report.hpp"

namespace {

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string report_json(const vorpel::launch::ProcessReport& report) {
    const auto quoted = [](const std::string& text) { return vorpel::json::quoted(text); };
    return "{\"pid\":" + std::to_string(report.pid) + ",\"parent_pid\":" + std::to_string(report.parent_pid) +
           ",\"ws_url\":" + quoted(report.ws_url) + ",\"inspector_http_address\":" + quoted(report.inspector_http_address) +
           ",\"title\":" + quoted(report.title) + ",\"url\":" + quoted(report.url) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    bool keep = false;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (argument == "--keep") keep = true;
    }
    auto launcher = vorpel::launch::Launcher::start(command);
    if (!launcher) {
        std::fputs(vorpel::main::format_error_report(launcher.error()).c_str(), stderr);
        return 1;
    }
    print_line("{\"preload_folder\":" + vorpel::json::quoted((*launcher)->preload_folder().string()) + "}");
    bool status_printed = false;
    while (true) {
        for (const auto& report : (*launcher)->take_reports()) print_line(report_json(report));
        if (const auto status = (*launcher)->exit_status(); status && !status_printed) {
            print_line("{\"exit_status\":" + std::to_string(*status) + "}");
            status_printed = true;
            if (!keep) break;
        }
        std::vector<pollfd> watched;
        for (const auto& wait : (*launcher)->waits()) {
            const short events = wait.readiness == vorpel::platform::SocketReadiness::readable ? POLLIN
                                 : wait.readiness == vorpel::platform::SocketReadiness::writable ? POLLOUT
                                                                                                  : POLLIN | POLLOUT;
            watched.push_back({static_cast<int>(wait.socket), events, 0});
        }
        int timeout = -1;
        if (const auto wake = (*launcher)->wake_at()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - vorpel::platform::monotonic_now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        ::poll(watched.data(), watched.size(), timeout);
        (*launcher)->advance(vorpel::platform::monotonic_now());
    }
    (*launcher)->end_tree();
    launcher->reset();
    return 0;
}
