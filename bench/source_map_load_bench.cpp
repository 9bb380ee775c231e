// A 200 MB file loaded as a source map (loadNetworkResource of a file://
// address), with the page's part played by a fake that takes every piece at
// once. Reports "longest_call_ms": the longest time one message kept the
// window's thread busy, which is the longest the window could not answer
// (the webview's own work on each piece is not counted); the same in CPU time
// ("longest_call_cpu_ms", which a loaded machine does not stretch); and "pieces".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "embedder/devtools_host.hpp"

namespace vorpel::embedder {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_SIZE = 200'000'000;

// Records only what the page would do next: take a piece, or nothing.
class PageDouble final : public HostServices {
public:
    void run_script(const std::string& script) override {
        constexpr std::string_view TAKEN = "DevToolsHost.embedderPieceTaken(";
        // Each script comes in a guard naming the page: look inside it.
        const std::string_view inner = std::string_view(script).substr(script.find('{') + 1);
        if (inner.starts_with("DevToolsAPI.streamWrite(")) ++pieces;
        if (inner.starts_with("DevToolsAPI.embedderMessageAck(")) answered = true;
        if (inner.starts_with(TAKEN)) pending = std::string(inner.substr(TAKEN.size(), inner.find(')') - TAKEN.size()));
    }
    void choose_save_path(const std::string&, std::function<void(std::optional<fs::path>)>) override {}
    void copy_text(const std::string&) override {}
    void set_zoom_factor(double) override {}
    void bring_to_front() override {}
    void open_in_browser(const std::string&) override {}
    void show_item_in_folder(const fs::path&) override {}
    void fetch_http(const std::string&, const HeaderList&, std::shared_ptr<HttpFetchObserver>) override {}

    std::string pending;
    int pieces = 0;
    bool answered = false;
};

std::string token_of(const DevToolsHost& host) {
    const std::string script = host.document_start_script("post", "");
    const auto start = script.find("const token = \"") + 15;
    return script.substr(start, script.find('"', start) - start);
}

// A source map's worth of text: mappings and quoted source text.
fs::path make_source_map() {
    const fs::path file = fs::temp_directory_path() / ("vorpel_bench_" + std::to_string(std::random_device{}()) + ".map");
    std::ofstream out(file, std::ios::binary);
    const std::string line = "AAAA,SAASA,GAAG;\\\"use strict\\\";\\nconst x = require(\\\"y\\\");";
    out << "{\"version\":3,\"mappings\":\"";
    for (std::size_t written = 0; written < FILE_SIZE; written += line.size()) out << line;
    out << "\"}";
    return file;
}

void BM_SourceMapLoad(benchmark::State& state) {
    const fs::path file = make_source_map();
    double longest = 0;
    double longest_cpu = 0;
    int pieces = 0;
    for (auto _ : state) {
        PageDouble page;
        DevToolsHost host(page, {{}, "linux", "devtools://localhost", {}});
        const std::string token = token_of(host);
        auto timed_post = [&](const std::string& message) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu_start = std::clock();
            host.handle_posted_text(token + " 0a " + message);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
            longest_cpu = std::max(longest_cpu, 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        };
        const std::u8string path = file.generic_u8string();
        timed_post(R"({"id":1,"method":"loadNetworkResource","params":["file://)" +
                   std::string(path.begin(), path.end()) + R"(","",1]})");
        while (!page.answered && !page.pending.empty()) {
            const std::string number = std::exchange(page.pending, {});
            timed_post(R"({"id":0,"method":"filePieceTaken","params":[)" + number + "]}");
        }
        pieces = page.pieces;
    }
    state.counters["longest_call_ms"] = longest;
    state.counters["longest_call_cpu_ms"] = longest_cpu;
    state.counters["pieces"] = pieces;
    fs::remove(file);
}
BENCHMARK(BM_SourceMapLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vorpel::embedder
