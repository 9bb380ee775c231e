#pragma once
#include <cstdint>
#include <string>

namespace vorpel::launch {

// A process of the launched command that waits for a debugger.
struct ProcessReport {
    std::int64_t pid = 0;
    std::int64_t parent_pid = 0;
    std::string ws_url;                  // "ws://127.0.0.1:PORT/UUID"; empty for deno
    std::string inspector_http_address;  // deno: "127.0.0.1:PORT"; empty for node
    std::string title;                   // the process's command line
    std::string url;                     // main script as file:// URL, may be empty
    bool operator==(const ProcessReport&) const = default;
};

}  // namespace vorpel::launch
