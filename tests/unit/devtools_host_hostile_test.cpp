// What the embedder does with texts a page should never post: each is ignored,
// or answered with null where the sender waits; none reaches a dialog, the
// clipboard, the browser, the file manager or the network.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedder/devtools_host.hpp"

namespace vorpel::embedder {
namespace {

// Writes every request to the toolkit into one list, in order, so a test can compare all side
// effects at once. The callbacks of the save dialog and of the fetch are dropped: no dialog is
// ever answered and no fetch makes progress, which leaves only what the host does by itself.
class RecordingServices final : public HostServices {
public:
    std::vector<std::string> calls;

    // Scripts for the page are recorded beside the desktop calls, so an answer sent to the page
    // counts as a call too.
    void run_script(const std::string& script) override { calls.push_back("script " + script); }
    void choose_save_path(const std::string& name, std::function<void(std::optional<std::filesystem::path>)>) override {
        calls.push_back("save dialog " + name);
    }
    void copy_text(const std::string& text) override { calls.push_back("copy " + text); }
    void set_zoom_factor(double) override { calls.push_back("zoom"); }
    void bring_to_front() override { calls.push_back("front"); }
    void open_in_browser(const std::string& address) override { calls.push_back("browser " + address); }
    void show_item_in_folder(const std::filesystem::path& path) override { calls.push_back("folder " + path.string()); }
    void fetch_http(const std::string& address, const HeaderList&, std::shared_ptr<HttpFetchObserver>) override {
        calls.push_back("fetch " + address);
    }
};

// The run's token, as the binding in the document-start script carries it.
std::string token_of(const DevToolsHost& host) {
    // The token is cut out between the marker and the next quote. The marker must be in the
    // script, because the search result is not checked here.
    const std::string script = host.document_start_script("post", "");
    const std::string marker = "const token = \"";
    const auto start = script.find(marker) + marker.size();
    return script.substr(start, script.find('"', start) - start);
}

const std::string NO_CALLS = "";

// Each row posts one text to a host of its own and compares the full list of calls. Two outcomes
// occur: silence when the text is not a usable message, and a null answer when it is a message
// with an id but with a method or parameters the host refuses.
TEST(DevToolsHostHostileTest, IgnoresOrAnswersNullAndCallsNothingElse) {
    struct Case {
        const char* name;
        std::string text;      // after the token and a page id, unless `raw`
        std::string expected;  // the calls made, one a line
        bool raw = false;
    };
    // The answer carries the id 5 of the rows that wait and is wrapped in a test for page 5a5a,
    // the page id the loop puts before the text.
    const std::string ack_null =
        "script if (window.DevToolsHost && DevToolsHost.embedderPage === \"5a5a\") {DevToolsAPI.embedderMessageAck(5,null);}\n";
    // A text whose id, method or params have the wrong shape gets no answer at all, even where an
    // id could be read from it. From "an unknown method" on, the messages are well formed, so the
    // sender with id 5 gets its null. The last two rows use id 0, which asks for no answer, and so
    // expect nothing. The nested lists are balanced: it is their depth that is refused, not their
    // grammar.
    const std::vector<Case> cases = {
        {"no token", R"({"id":5,"method":"copyText","params":["x"]})", NO_CALLS, true},
        {"a wrong token", std::string(32, '0') + R"( {"id":5,"method":"copyText","params":["x"]})", NO_CALLS, true},
        {"the token alone", "", NO_CALLS},
        {"no page id", R"({"id":5,"method":"copyText","params":["x"]})", NO_CALLS, true},
        {"a page id that is not hex", "x" + std::string(1, ' ') + R"({"id":5,"method":"copyText","params":["x"]})", NO_CALLS},
        {"a page id past 64 digits", std::string(65, 'a') + R"( {"id":5,"method":"copyText","params":["x"]})", NO_CALLS},
        {"not JSON", "copyText x", NO_CALLS},
        {"JSON but not an object", "[5,\"copyText\",[\"x\"]]", NO_CALLS},
        {"an object without a method", R"({"id":5,"params":["x"]})", NO_CALLS},
        {"a method that is not a string", R"({"id":5,"method":7,"params":["x"]})", NO_CALLS},
        {"an empty method", R"({"id":5,"method":"","params":[]})", NO_CALLS},
        {"a negative id", R"({"id":-1,"method":"copyText","params":["x"]})", NO_CALLS},
        {"a fractional id", R"({"id":1.5,"method":"copyText","params":["x"]})", NO_CALLS},
        {"an id past 2^53", R"({"id":1e300,"method":"copyText","params":["x"]})", NO_CALLS},
        {"params that are not a list", R"({"id":5,"method":"copyText","params":{"0":"x"}})", NO_CALLS},
        {"nesting past the reader's limit", R"({"id":5,"method":"copyText","params":[)" + std::string(100000, '[') +
                                                std::string(100000, ']') + "]}",
         NO_CALLS},
        {"an unknown method", R"({"id":5,"method":"formatDisk","params":["/"]})", ack_null},
        {"copyText of a number", R"({"id":5,"method":"copyText","params":[42]})", ack_null},
        {"save without a url", R"({"id":5,"method":"save","params":[null,"x",true,false]})", ack_null},
        {"openInNewTab of a file", R"({"id":5,"method":"openInNewTab","params":["file:///etc/passwd"]})", ack_null},
        {"openInNewTab of script", R"x({"id":5,"method":"openInNewTab","params":["javascript:alert(1)"]})x", ack_null},
        {"showItemInFolder of nothing", R"({"id":5,"method":"showItemInFolder","params":[""]})", ack_null},
        {"showItemInFolder of a number", R"({"id":5,"method":"showItemInFolder","params":[1]})", ack_null},
        {"loadNetworkResource without a stream", R"({"id":5,"method":"loadNetworkResource","params":["http://x/","",null]})",
         ack_null},
        {"close of a save never begun", R"({"id":0,"method":"close","params":["file:///x"]})", NO_CALLS},
        {"setPreference with a number", R"({"id":0,"method":"setPreference","params":["a",1]})", NO_CALLS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and host for each row keep one row's calls out of the next one's
        // comparison. The host is declared second, so it is destroyed before the services it was
        // given.
        RecordingServices services;
        DevToolsHost host(services, {{}, "linux", "devtools://localhost", {}});
        // Raw rows are posted untouched, which lets them leave out or replace the token and the
        // page id that the other rows get here.
        host.handle_posted_text(c.raw ? c.text : token_of(host) + " 5a5a " + c.text);
        std::string calls;
        // One call a line, so an extra call, a missing one or another order makes the comparison
        // fail.
        for (const auto& call : services.calls) calls += call + "\n";
        EXPECT_EQ(calls, c.expected);
    }
}

// A scheme that is not loaded is answered with an error object instead of null, so the page can
// say why the resource is missing.
TEST(DevToolsHostHostileTest, RefusesToLoadOtherSchemes) {
    RecordingServices services;
    DevToolsHost host(services, {{}, "linux", "devtools://localhost", {}});
    host.handle_posted_text(token_of(host) + R"( 5a5a {"id":5,"method":"loadNetworkResource","params":["ftp://x/a.map","",1]})");
    // Exactly one call means that the answer is all there is: no fetch was started and nothing was
    // streamed.
    ASSERT_EQ(services.calls.size(), 1u);
    // The brace after the id tells the error object from a null answer.
    EXPECT_NE(services.calls[0].find("{DevToolsAPI.embedderMessageAck(5,{"), std::string::npos) << services.calls[0];
    EXPECT_NE(services.calls[0].find("\"net::ERR_DISALLOWED_URL_SCHEME\""), std::string::npos) << services.calls[0];
}

}  // namespace
}  // namespace vorpel::embedder
