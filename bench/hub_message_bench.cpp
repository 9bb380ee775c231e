// What the hub and the page channel cost per message, from node's text to the
// scripts the webview runs: a console event (as a flood of logs sends them),
// a heap snapshot piece, a large answer, and a request of the page.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "embedder/backend_channel.hpp"
#include "hub/hub.hpp"
#include "json/json_writer.hpp"

namespace {

using namespace vorpel;

// Stands in for the connection to a process. It passes the hub's callbacks out through the pointer
// it was given, so that a benchmark can play the process by calling them. Whatever the hub sends
// is dropped, with DoNotOptimize keeping the text from being optimized away.
class NullConnection final : public hub::TargetConnection {
public:
    explicit NullConnection(hub::ConnectionEvents* events, hub::ConnectionEvents given) : events_(events) { *events_ = std::move(given); }
    void send(std::string text) override { benchmark::DoNotOptimize(text); }

private:
    // Not owned: it points at the `events` member of the Attached whose hub opened this
    // connection.
    hub::ConnectionEvents* events_;
};

// A hub with one attached process; the page's side makes the scripts the webview would run.
struct Attached {
    // Filled in when the hub opens its connection. Declared before `hub`, so it is still alive
    // while the hub is being destroyed.
    hub::ConnectionEvents events;
    std::size_t script_bytes = 0;
    std::unique_ptr<hub::Hub> hub;
    std::string session;

    Attached() {
        // Both callbacks capture `this`, so an Attached has to stay at the address where it was
        // built.
        hub = std::make_unique<hub::Hub>(
            [this](const std::string&, hub::ConnectionEvents given) -> std::unique_ptr<hub::TargetConnection> {
                return std::make_unique<NullConnection>(&events, std::move(given));
            },
            [this](std::string message) {
                if (session.empty()) {
                    // The searched text is 13 characters long, so the id starts at `at + 13` and
                    // runs to the next quote. With `"sessionId":"ab"` at 0, the closing quote is
                    // at 15 and the length is 15 - 0 - 13 = 2. Once an id is found, later messages
                    // skip the search.
                    const auto at = message.find("\"sessionId\":\"");
                    if (at != std::string::npos) session = message.substr(at + 13, message.find('"', at + 13) - at - 13);
                }
                embedder::dispatch_to_frontend(message, [this](const std::string& script) { script_bytes += script.size(); });
            });
        // The process has to be added before the attach request can name it. The benchmarks use
        // `events` and `session` right after construction, so they rely on the connection being
        // open and the session named by the time these calls return.
        hub->add_process({1, 0, "ws://127.0.0.1:1/a", "node app.js", "file:///app.js"});
        hub->from_frontend(R"({"id":1,"method":"Target.setDiscoverTargets","params":{"discover":true}})");
        hub->from_frontend(R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":"process-1","flatten":false}})");
    }
};

std::string console_event() {
    std::string object = R"({"type":"object","className":"Object","description":"Object","objectId":"-1234567890123456789.1.42","preview":{"type":"object","description":"Object","overflow":false,"properties":[)";
    for (int i = 0; i < 5; ++i) {
        if (i > 0) object += ",";
        object += R"({"name":"field)" + std::to_string(i) + R"(","type":"string","value":"value number )" + std::to_string(i) + R"("})";
    }
    object += "]}}";
    return R"({"method":"Runtime.consoleAPICalled","params":{"type":"log","args":[{"type":"string","value":"tick"},)" + object +
           R"(],"executionContextId":1,"timestamp":1797429147632.097,"stackTrace":{"callFrames":[{"functionName":"tick","scriptId":"81","url":"file:///app.js","lineNumber":3,"columnNumber":10}]}}})";
}

// The message and the attached hub are made once, outside the loop, so the time measured is that
// of `received` alone, including the scripts it leads to.
void run_events(benchmark::State& state, const std::string& message) {
    Attached attached;
    for (auto _ : state) attached.events.received(message);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
    // Set against the size of the message, this shows how much the text grows on its way to the
    // page.
    state.counters["script_bytes_per_message"] = static_cast<double>(attached.script_bytes) / static_cast<double>(state.iterations());
}

void BM_ConsoleEvent(benchmark::State& state) { run_events(state, console_event()); }

void BM_HeapSnapshotPiece(benchmark::State& state) {
    std::string chunk;
    // As node cuts a snapshot: mostly the numbers of nodes and edges, now and then a string.
    for (int i = 0; chunk.size() < static_cast<std::size_t>(state.range(0)); ++i) {
        chunk += std::to_string(i % 7) + "," + std::to_string(i * 37 % 100000) + ",";
        if (i % 40 == 0) chunk += "\n\"(object properties)\",";
    }
    // json::quoted supplies the surrounding quotes too, which is why the literal before it stops
    // at the colon.
    run_events(state, R"({"method":"HeapProfiler.addHeapSnapshotChunk","params":{"chunk":)" + json::quoted(chunk) + "}}");
}

void BM_LargeAnswer(benchmark::State& state) {
    Attached attached;
    std::string source(static_cast<std::size_t>(state.range(0)), 'x');
    // Everything after the id, prepared once; each iteration only puts the opening brace and the
    // current id in front.
    const std::string result = R"(,"result":{"scriptSource":)" + json::quoted(source) + "}}";
    const std::string request = R"({"id":3,"method":"Target.sendMessageToTarget","params":{"sessionId":")" + attached.session +
                                R"(","message":"{\"id\":7,\"method\":\"Debugger.getScriptSource\",\"params\":{\"scriptId\":\"81\"}}"}})";
    // Has to match the id the hub gives the forwarded request: 3 in the first iteration, 4 in the
    // next. If the hub sent another request of its own on attaching, this start value would have
    // to move with it.
    std::int64_t upstream_id = 3;  // after the hub's own two requests
    for (auto _ : state) {
        attached.hub->from_frontend(request);
        attached.events.received("{\"id\":" + std::to_string(upstream_id++) + result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// Times only the way from the page to the process: no answer is fed back, and the same request
// text is sent each time.
void BM_PageRequest(benchmark::State& state) {
    Attached attached;
    const std::string request = R"({"id":3,"method":"Target.sendMessageToTarget","params":{"sessionId":")" + attached.session +
                                R"(","message":"{\"id\":7,\"method\":\"Runtime.getProperties\",\"params\":{\"objectId\":\"-1234567890123456789.1.42\",\"ownProperties\":true}}"}})";
    for (auto _ : state) attached.hub->from_frontend(request);
}

BENCHMARK(BM_ConsoleEvent);
// Sizes are in bytes: 64 KiB and 1 MiB here, 10 MiB for the large answer.
BENCHMARK(BM_HeapSnapshotPiece)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_LargeAnswer)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRequest);

}  // namespace
