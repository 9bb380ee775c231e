// A harness around the real window shell and webview host for the routing
// tests: its webview loads the address given on the command line with the
// "devtools" scheme routed through a recorder to assets::serve_frontend_request.
//
//   webview_probe <address> <stop-text> [leak]
//
// Every request is printed on standard output as
//   request <method> <uri> body=<body>
//   response <status> <content-type> <uri>
// and the process ends with status 0 once the URI of an answered request
// contains <stop-text>. Paths under /__probe/ are answered by the harness: a
// page that fetches a missing asset and posts to an echo (PROBE_PAGE), and one
// that reports its size (SIZE_PAGE). With "leak", the handler loses 100 bytes
// on the first request, for the tests of the leak check at the end of the run.

#include <cstdio>
#include <string>
#include <utility>

#include "assets/frontend_handler.hpp"
#include "platform/process.hpp"
#include "window/webview_host.hpp"
#include "window/window_event.hpp"
#include "window/window_shell.hpp"

namespace {

using namespace vorpel;

std::string stop_text;
bool leak_once = false;

// Fetches a missing asset and a POST with a header and a body, then reports
// what the page saw of the 404 under /__probe/report.
constexpr std::string_view PROBE_PAGE = R"(<!doctype html><meta charset="utf-8"><script>
(async () => {
  await fetch('/__probe/echo', {method: 'POST', headers: {'X-Probe': 'yes'}, body: 'hello body'});
  const missing = await fetch('/no/such/asset.png');
  const text = await missing.text();
  await fetch('/__probe/report?status=' + missing.status + '&type=' + encodeURIComponent(missing.headers.get('content-type')) + '&body=' + encodeURIComponent(text));
})();
</script>)";
// Reports the page's inner size on load and after every resize, and the keys
// and wheel turns that reach it.
constexpr std::string_view SIZE_PAGE = R"(<!doctype html><meta charset="utf-8"><body style="height:100vh"><script>
const report = () => fetch('/__probe/size?w=' + innerWidth + '&h=' + innerHeight + '&ratio=' + devicePixelRatio);
report();
addEventListener('resize', report);
addEventListener('keydown', e => fetch('/__probe/key?key=' + encodeURIComponent(e.key) + '&ctrl=' + e.ctrlKey));
addEventListener('wheel', e => fetch('/__probe/wheel?ctrl=' + e.ctrlKey));
</script>)";
constexpr std::string_view OK_BODY = "ok";

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void answer_probe_path(const assets::SchemeRequest& request, assets::SchemeResponder& responder) {
    assets::SchemeResponse response{200, {{"content-type", "text/plain; charset=utf-8"}}, bytes_of(OK_BODY)};
    for (const auto& [path, page] : {std::pair{"/__probe/page.html", PROBE_PAGE}, {"/__probe/size.html", SIZE_PAGE}}) {
        if (request.uri.find(path) == std::string::npos) continue;
        response.headers = {{"content-type", "text/html; charset=utf-8"}};
        response.body = bytes_of(page);
    }
    for (const auto& [name, value] : request.headers) print_line("header " + name + ": " + value);
    responder(std::move(response));
}

// Not inlined, and the only copy of the address is overwritten, so that no
// stack slot or register still points at the bytes.
[[gnu::noinline]] void leak_100_bytes() {
    char* volatile bytes = new char[100];
    bytes[0] = 'x';
    bytes = nullptr;
}

void recording_handler(std::string_view webview_id, assets::SchemeRequest request, assets::SchemeResponder responder) {
    if (std::exchange(leak_once, false)) leak_100_bytes();
    std::string body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    print_line("request " + request.method + " " + request.uri + " body=" + body);
    const std::string uri = request.uri;
    assets::SchemeResponder recorder = [uri, responder = std::move(responder)](assets::SchemeResponse response) mutable {
        const std::string type = response.headers.empty() ? "-" : std::string(response.headers.front().second);
        print_line("response " + std::to_string(response.status) + " " + type + " " + uri);
        responder(std::move(response));
        if (uri.find(stop_text) != std::string::npos) platform::exit_process(0);
    };
    if (uri.find("/__probe/") != std::string::npos) {
        answer_probe_path(request, recorder);
    } else {
        assets::serve_frontend_request(webview_id, std::move(request), std::move(recorder));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "leak")) {
        std::fputs("usage: webview_probe <address> <stop-text> [leak]\n", stderr);
        return 2;
    }
    stop_text = argv[2];
    leak_once = argc == 4;
    platform::initialise_process();

    auto loop = window::create_event_loop();
    if (!loop) {
        std::fputs(("event loop: " + loop.error() + "\n").c_str(), stderr);
        return 1;
    }
    auto window = window::build_window(**loop, "webview probe");
    if (!window) {
        std::fputs(("window: " + window.error() + "\n").c_str(), stderr);
        return 1;
    }
    window::WebviewDescription description;
    description.schemes.push_back({"devtools", &recording_handler});
    description.initial_address = argv[1];
    auto view = window::build_webview(description, **window);
    if (!view) {
        std::fputs(("webview: " + view.error() + "\n").c_str(), stderr);
        return 1;
    }
    window::run_event_loop(std::move(*loop), &window::handle_window_event);
}
