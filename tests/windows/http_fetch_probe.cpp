// Test helper: one fetch through the program's WinHTTP session, with an
// observer that prints what it hears, one line per event, and writes the body
// to a file:
//   started STATUS
//   header NAME: VALUE
//   finished ok | finished failed: TEXT
// Usage: http_fetch_probe ADDRESS BODY_FILE [STOP_AFTER_BYTES [RELEASE_FILE]]
// With STOP_AFTER_BYTES the observer asks to stop once it has that many bytes.
// With RELEASE_FILE the probe stays, dispatching messages, until that file exists.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "window/win32/http_fetch.hpp"

namespace {

class PrintingObserver final : public vorpel::embedder::HttpFetchObserver {
public:
    PrintingObserver(const char* body_path, long long stop_after) : body_(body_path, std::ios::binary), stop_after_(stop_after) {}

    void started(vorpel::embedder::HttpFetchStart start) override {
        std::printf("started %d\n", start.status);
        for (const auto& [name, value] : start.headers) std::printf("header %s: %s\n", name.c_str(), value.c_str());
    }
    bool received(std::string_view bytes) override {
        body_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        received_ += static_cast<long long>(bytes.size());
        return stop_after_ < 0 || received_ < stop_after_;
    }
    void finished(std::optional<std::string> failure) override {
        body_.close();
        std::printf("finished %s\n", failure ? ("failed: " + *failure).c_str() : "ok");
        std::fflush(stdout);
        done = true;
    }

    bool done = false;

private:
    std::ofstream body_;
    long long stop_after_;
    long long received_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const long long stop_after = argc > 3 ? std::stoll(argv[3]) : -1;
    const std::string release_file = argc > 4 ? argv[4] : "";
    vorpel::window::MainThreadCalls calls;
    vorpel::window::HttpSession session(calls);
    auto observer = std::make_shared<PrintingObserver>(argv[2], stop_after);
    session.fetch(argv[1], {{"X-Probe", "yes"}, {"X-Smuggled", "a\r\nX-Evil: 1"}}, observer);
    // A timer wakes the loop now and then to look for the end.
    ::SetTimer(nullptr, 0, 50, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
        if (observer->done && (release_file.empty() || ::GetFileAttributesA(release_file.c_str()) != INVALID_FILE_ATTRIBUTES)) break;
    }
    return 0;
}
