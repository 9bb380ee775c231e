// The page's protocol channel: what reaches the backend, and the scripts that
// hand a message to the page, joined again as the frontend joins them.

#include "embedder/backend_channel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "embedder/devtools_host.hpp"
#include "json/json.hpp"
#include "json/json_writer.hpp"
#include "text/utf16.hpp"

namespace vorpel::embedder {
namespace {

// What the page's DevToolsAPI makes of the scripts: the frontend's own rule
// (the first piece names the whole length in UTF-16 code units; the message is
// complete when the joined pieces are that long).
std::vector<std::string> messages_in_page(const std::vector<std::string>& scripts) {
    // Messages in the order they became complete. Pieces that do not add up to the announced
    // length yield no message, so a wrong count shows up as a missing entry in the caller's
    // comparison.
    std::vector<std::string> messages;
    std::string joined;
    std::size_t joined_units = 0;
    std::size_t expected_units = 0;
    for (const auto& script : scripts) {
        const std::string whole = "DevToolsAPI.dispatchMessage(";
        const std::string piece = "DevToolsAPI.dispatchMessageChunk(";
        EXPECT_TRUE(script.ends_with(");")) << script.substr(0, 80);
        if (script.starts_with(whole)) {
            // The 2 taken off is the closing ");", which leaves the JSON string literal.
            const auto value = json::parse(script.substr(whole.size(), script.size() - whole.size() - 2));
            EXPECT_TRUE(value && value->is_string());
            if (value && value->is_string()) messages.push_back(value->as_string());
            continue;
        }
        EXPECT_TRUE(script.starts_with(piece));
        // The brackets turn the argument list into a JSON array, so that the parser can read it:
        // "abc",5 becomes ["abc",5].
        const auto value = json::parse("[" + script.substr(piece.size(), script.size() - piece.size() - 2) + "]");
        EXPECT_TRUE(value && value->is_array());
        if (!value || !value->is_array()) continue;
        const auto& args = value->as_array();
        // A second argument other than zero marks the first piece and names the total. It drops
        // whatever an earlier message left unfinished.
        if (args.size() == 2 && args[1].as_number() != 0) {
            joined.clear();
            joined_units = 0;
            expected_units = static_cast<std::size_t>(args[1].as_number());
        }
        joined += args[0].as_string();
        // Counted in UTF-16 units, not bytes: the run "aé€😀\"" with its backslash in the large
        // message below is 12 bytes but 7 units, as the emoji takes two.
        joined_units += text::utf8_to_utf16(args[0].as_string()).size();
        // Must match exactly; a sum that steps over the expected length does not complete the
        // message.
        if (joined_units == expected_units) {
            messages.push_back(joined);
            joined.clear();
            joined_units = 0;
        }
    }
    return messages;
}

// Collects the scripts in the order dispatch_to_frontend hands them out, which is the order the
// page would run them in.
std::vector<std::string> scripts_for(std::string_view message) {
    std::vector<std::string> scripts;
    dispatch_to_frontend(message, [&](const std::string& script) { scripts.push_back(script); });
    return scripts;
}

TEST(BackendChannel, MessagesReachThePageWholeOrInPieces) {
    const std::string small = R"({"id":1,"result":{"text":"\u2028 é"}})";
    // Large, with characters of two, three and four bytes across every piece boundary.
    std::string large = R"({"method":"Debugger.scriptParsed","params":{"source":")";
    while (large.size() < 3 * FRONTEND_MESSAGE_PIECE + 5) large += "aé€😀\\\"";
    // Closes the JSON. The loop stops at the first length of at least three pieces plus 5 bytes,
    // so the message runs a little into a fourth piece, hence the 4 scripts expected.
    large += "\"}}";
    struct Case {
        std::string name;
        std::string message;
        std::size_t scripts;
    };
    const std::vector<Case> cases = {
        {"small", small, 1},
        {"one piece", std::string(FRONTEND_MESSAGE_PIECE, 'x'), 1},
        {"just over one piece", std::string(FRONTEND_MESSAGE_PIECE + 1, 'x'), 2},
        {"large", large, 4},
    };
    for (const auto& c : cases) {
        const auto scripts = scripts_for(c.message);
        EXPECT_EQ(c.scripts, scripts.size()) << c.name;
        // Escaping makes a script longer than the text it carries, since each quote or backslash
        // gains a character. Twice the piece size is the limit checked here, wrapper included.
        for (const auto& script : scripts) EXPECT_LE(script.size(), 2 * FRONTEND_MESSAGE_PIECE) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.message}, messages_in_page(scripts)) << c.name;
    }
    // A byte that is not UTF-8 arrives as U+FFFD, and the count still holds.
    std::string broken(FRONTEND_MESSAGE_PIECE + 10, 'y');
    // 0xE2 opens a three-byte character, and as the last byte of the first piece's span it looks
    // like one cut by the boundary. The 'y' after it shows that it is not, so code that holds back
    // cut characters must still let this byte go.
    broken[FRONTEND_MESSAGE_PIECE - 1] = '\xE2';
    std::string repaired = broken;
    // The replacement is three bytes in UTF-8 but one UTF-16 unit, so the message still counts
    // FRONTEND_MESSAGE_PIECE + 10 units.
    repaired.replace(FRONTEND_MESSAGE_PIECE - 1, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(std::vector<std::string>{repaired}, messages_in_page(scripts_for(broken)));
}

// Stands in for the window: it keeps the scripts the host wants to run, and the other services do
// nothing. The callback of choose_save_path is not called, so a test that waits for a chosen path
// would get no answer.
class Recorder final : public HostServices {
public:
    void run_script(const std::string& script) override { scripts.push_back(script); }
    void choose_save_path(const std::string&, std::function<void(std::optional<std::filesystem::path>)>) override {}
    void copy_text(const std::string&) override {}
    void set_zoom_factor(double) override {}
    void bring_to_front() override {}
    void open_in_browser(const std::string&) override {}
    void show_item_in_folder(const std::filesystem::path&) override {}
    void fetch_http(const std::string&, const HeaderList&, std::shared_ptr<HttpFetchObserver>) override {}
    std::vector<std::string> scripts;
};

// The binding's token prefix, read from the script the host writes.
std::string token_of(const DevToolsHost& host) {
    // The token is cut out of the script's text, so this depends on the exact spelling of that
    // line. The 15 is the length of the searched text up to and including the opening quote.
    const std::string script = host.document_start_script("post", "");
    const auto at = script.find("const token = \"") + 15;
    return script.substr(at, script.find('"', at) - at);
}

// A posted text is the token, a page id of 16 characters and the JSON call, parted by single
// spaces. The protocol message travels as a string inside params, so the backend must receive it
// with one level of escaping removed.
TEST(BackendChannel, TheHostPassesThePagesProtocolMessagesOnUnanswered) {
    Recorder page;
    std::vector<std::string> backend;
    DevToolsHostSettings settings;
    // The view is copied into a string at once, so the check does not depend on how long the host
    // keeps the text.
    settings.backend = [&](std::string_view message) { backend.emplace_back(message); };
    DevToolsHost host(page, settings);
    const std::string token = token_of(host);
    host.handle_posted_text(token + " 0123456789abcdef " + R"({"id":4,"method":"dispatchProtocolMessage","params":["{\"id\":1,\"method\":\"Target.setDiscoverTargets\"}"]})");
    EXPECT_EQ(std::vector<std::string>{R"({"id":1,"method":"Target.setDiscoverTargets"})"}, backend);
    // What follows << is evaluated just on failure, so front() is not called on an empty list.
    EXPECT_TRUE(page.scripts.empty()) << page.scripts.front();

    // Without a backend the message goes nowhere, and still is not answered.
    DevToolsHost attach_mode(page, {});
    // The token is read from this host's own script, not reused from the first one.
    attach_mode.handle_posted_text(token_of(attach_mode) + " 0123456789abcdef " + R"({"id":4,"method":"dispatchProtocolMessage","params":["{}"]})");
    EXPECT_TRUE(page.scripts.empty());
}

// Each case gives the stored file and the two expected answers. A stored value wins over the
// default, a default fills in for a missing key, and keys without a default come through
// unchanged.
TEST(BackendChannel, PreferenceDefaultsGiveWayToTheUsersOwn) {
    const auto folder = std::filesystem::temp_directory_path() / ("backend_channel_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The seed can be the same in another run, so leftovers of an earlier run are removed first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    struct Case {
        std::string stored;  // the user's preferences file, or empty for none
        std::string get_preferences;
        std::string get_preference;
    };
    const std::vector<Case> cases = {
        {"", R"({"preserveConsoleLog":"true"})", R"("true")"},
        {R"({"preserveConsoleLog":"false","theme":"\"dark\""})", R"({"preserveConsoleLog":"false","theme":"\"dark\""})", R"("false")"},
        {R"({"theme":"\"dark\""})", R"({"preserveConsoleLog":"true","theme":"\"dark\""})", R"("true")"},
    };
    for (const auto& c : cases) {
        // Clears the file of the case before; an empty stored text then means that no file exists.
        std::filesystem::remove(folder / "preferences.json");
        // The stream is a temporary and closes at the end of the statement, so the whole text is
        // on disk before the host is made.
        if (!c.stored.empty()) std::ofstream(folder / "preferences.json") << c.stored;
        Recorder page;
        DevToolsHostSettings settings;
        settings.state_folder = folder;
        settings.preference_defaults = {{"preserveConsoleLog", "true"}};
        DevToolsHost host(page, settings);
        const std::string token = token_of(host);
        host.handle_posted_text(token + R"( 0123456789abcdef {"id":1,"method":"getPreferences"})");
        host.handle_posted_text(token + R"( 0123456789abcdef {"id":2,"method":"getPreference","params":["preserveConsoleLog"]})");
        // An assertion that ends the test, because both scripts are indexed below.
        ASSERT_EQ(2u, page.scripts.size()) << c.stored;
        // Each answer runs only in the page that asked.
        const auto in_page = [](const std::string& script) {
            return R"(if (window.DevToolsHost && DevToolsHost.embedderPage === "0123456789abcdef") {)" + script + "}";
        };
        // The first argument repeats the id of the call, which pairs the answer with its request;
        // the second is the JSON value.
        EXPECT_EQ(in_page("DevToolsAPI.embedderMessageAck(1," + c.get_preferences + ");"), page.scripts[0]) << c.stored;
        EXPECT_EQ(in_page("DevToolsAPI.embedderMessageAck(2," + c.get_preference + ");"), page.scripts[1]) << c.stored;
    }
    // The default is not written into the user's file.
    std::filesystem::remove(folder / "preferences.json");
    {
        Recorder page;
        DevToolsHostSettings settings;
        settings.state_folder = folder;
        settings.preference_defaults = {{"preserveConsoleLog", "true"}};
        DevToolsHost host(page, settings);
        // Stores a key other than the one with a default. The surrounding block destroys the host
        // before the file is read.
        host.handle_posted_text(token_of(host) + R"( 0123456789abcdef {"id":3,"method":"setPreference","params":["theme","\"light\""]})");
    }
    {
        // Closed before the folder goes: Windows removes no file that is still open.
        std::ifstream in(folder / "preferences.json");
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The whole file is compared, so a default saved along with theme would show up as an
        // extra preserveConsoleLog key.
        EXPECT_EQ(R"({"theme":"\"light\""})", written);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorpel::embedder
