// The embedder against a recording fake of the toolkit: what each message of
// the frontend's adapter makes happen, on disk and in the page.

#include "embedder/devtools_host.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <random>

#include "json/json_writer.hpp"

namespace vorpel::embedder {
namespace {

namespace fs = std::filesystem;

// The page load the tests' messages come from.
const std::string PAGE = "0123456789abcdef";

// `script` as the host sends it to run only in `page`.
std::string in_page(const std::string& script, const std::string& page = PAGE) {
    // The page compares its own id with the one written here, so a script that arrives after a
    // reload does nothing in the new page. With an empty script the result ends in "{}", which
    // FakeServices relies on to find the guard's two ends.
    return "if (window.DevToolsHost && DevToolsHost.embedderPage === \"" + page + "\") {" + script + "}";
}

// Stands in for the window toolkit. What the host asks for is stored in plain members, and dialogs
// and fetches stay open until the test answers them, so a test decides when each one ends and what
// happens in between.
class FakeServices final : public HostServices {
public:
    // Scripts for PAGE are recorded without their guard; any other is recorded whole.
    void run_script(const std::string& script) override {
        // The guard around nothing: all of it but the last character is the prefix of a guarded
        // script, and the last character is its closing brace.
        const std::string guard = in_page("");
        const bool ours = script.starts_with(guard.substr(0, guard.size() - 1)) && script.ends_with("}");
        // With a guard of G characters, the script proper starts at G-1 and is G shorter than the
        // whole. A guarded "X" has G+1 characters, so one character is taken from position G-1.
        scripts.push_back(ours ? script.substr(guard.size() - 1, script.size() - guard.size()) : script);
    }
    void choose_save_path(const std::string& suggested_name,
                          std::function<void(std::optional<fs::path>)> chosen) override {
        suggested_names.push_back(suggested_name);
        // The callback is kept, not called, so the dialog counts as open until answer_dialog.
        dialogs.push_back(std::move(chosen));
    }
    void copy_text(const std::string& text) override { clipboard = text; }
    void set_zoom_factor(double factor) override { zoom = factor; }
    void bring_to_front() override { ++raised; }
    void open_in_browser(const std::string& address) override { browser.push_back(address); }
    void show_item_in_folder(const fs::path& path) override { shown_items.push_back(path); }
    void fetch_http(const std::string& address, const HeaderList& headers,
                    std::shared_ptr<HttpFetchObserver> observer) override {
        // Holding the observer lets a test play the network: it calls started, received and
        // finished itself.
        fetches.push_back({address, headers, std::move(observer)});
    }

    // Answers the oldest open dialog.
    void answer_dialog(std::optional<fs::path> path) {
        // The callback is taken out of the queue before it runs, so the queue already shows the
        // dialog as closed to whatever the callback does. A dialog must be open.
        auto chosen = std::move(dialogs.front());
        dialogs.pop_front();
        chosen(std::move(path));
    }
    std::string all_scripts() const {
        std::string all;
        // A line feed after each script keeps two neighbours from forming a match that neither
        // contains.
        for (const auto& script : scripts) all += script + "\n";
        return all;
    }

    struct Fetch {
        std::string address;
        HeaderList headers;
        std::shared_ptr<HttpFetchObserver> observer;
    };
    std::vector<std::string> scripts;
    std::vector<std::string> suggested_names;
    std::deque<std::function<void(std::optional<fs::path>)>> dialogs;
    std::string clipboard;
    // Zero is no factor the tests expect, so a matching value proves that set_zoom_factor was
    // called.
    double zoom = 0;
    int raised = 0;
    std::vector<std::string> browser;
    std::vector<fs::path> shown_items;
    std::vector<Fetch> fetches;
};

// A folder of its own under the system's temporary folder, named with a random number so that
// tests running at the same time do not share one, and removed with its content at the end of its
// life.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("vorpel_embedder_" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Adds the quotes and escapes nothing, so the text must hold no quote, backslash or control
// character. For native paths, which have backslashes on Windows, json::quoted is needed.
std::string json_quoted_for_test(const std::string& text) { return "\"" + text + "\""; }

// The path part of a file address: "/tmp/x", or "/C:/Users/x" on Windows.
std::string file_address_path_of(const fs::path& path) {
    // The generic form has forward slashes on every system. Nothing is percent-encoded, so the
    // path must not hold characters that mean something in an address.
    const std::u8string generic = path.generic_u8string();
    return (generic.starts_with(u8"/") ? "" : "/") + std::string(generic.begin(), generic.end());
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string, so where that matters the tests check for existence separately.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view content) {
    // Opening truncates what was there, and the temporary stream is closed at the end of the
    // statement, so the content is on disk when the next line runs.
    std::ofstream(path, std::ios::binary) << content;
}

// The partial files of saves under way in `folder`.
std::vector<fs::path> partial_files(const fs::path& folder) {
    // Only the folder itself is searched, which is enough because a save writes its partial file
    // beside the chosen name.
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".partial") found.push_back(entry.path());
    }
    return found;
}

// The token the binding would add: read from the script the host writes.
std::string token_of(const DevToolsHost& host) {
    const std::string script = host.document_start_script("post", "");
    // The marker is 15 characters long, so the token starts right after its quote.
    const auto start = script.find("const token = \"") + 15;
    return script.substr(start, script.find('"', start) - start);
}

// Gives each test a host with an empty state folder and a recording toolkit. Messages go in
// through post, and results are read from `services` and from the two folders. make_host may be
// called again to play the next run of the program on the same state.
class DevToolsHostTest : public ::testing::Test {
protected:
    DevToolsHostTest() { make_host(); }

    void make_host(std::optional<fs::path> page_errors = std::nullopt) {
        // The old host goes first, so its cleanup is over before the new one reads the state
        // folder, as between two runs of the program.
        host.reset();
        host = std::make_unique<DevToolsHost>(
            services, DevToolsHostSettings{state.path(), "linux", "devtools://localhost", std::move(page_errors)});
        // Every host makes its own token, so the old one must be replaced or post would be
        // ignored.
        token = token_of(*host);
    }
    void post(std::string_view message, const std::string& page = PAGE) {
        // The form the host expects is token, page id and JSON message, each parted from the next
        // by one space.
        host->handle_posted_text(token + " " + page + " " + std::string(message));
    }

    // Does what the page does after each piece of a file: says it has taken
    // it, which lets the next one come. Returns how many pieces were taken.
    int take_file_pieces(bool keep_scripts = true) {
        // The call that the host appends after a piece; its argument is the number the page has to
        // send back.
        constexpr std::string_view TAKEN = "DevToolsHost.embedderPieceTaken(";
        int taken = 0;
        // The loop goes on while the newest script is such a notice. The final answer to the
        // request, or no script at all, ends it.
        while (!services.scripts.empty() && services.scripts.back().starts_with(TAKEN)) {
            // A copy, because the list may be cleared before the number is read from it.
            const std::string script = services.scripts.back();
            // Dropping the scripts keeps a read of hundreds of pieces from filling memory.
            if (!keep_scripts) services.scripts.clear();
            // Cuts the number out between the opening bracket and the closing ");", so the notice
            // for piece 1 yields "1".
            const std::string number = script.substr(TAKEN.size(), script.size() - TAKEN.size() - 2);
            post(R"({"id":0,"method":"filePieceTaken","params":[)" + number + "]}");
            ++taken;
        }
        return taken;
    }

    // Members are destroyed in reverse order, so the host goes while the services and both folders
    // still exist. It needs them to remove unfinished saves, so keep it below them.
    TempFolder state;
    TempFolder files;
    FakeServices services;
    std::unique_ptr<DevToolsHost> host;
    std::string token;
};

TEST_F(DevToolsHostTest, TheDocumentStartScriptGuardsBindsAndCarriesTheAdapter) {
    const std::string script = host->document_start_script("window.chrome.webview.postMessage", "/*ADAPTER*/");
    // Nothing runs in frames or at another origin; the binding comes before the adapter.
    const auto guard = script.find("if (window.top !== window || location.protocol + '//' + location.host !== \"devtools://localhost\") return;");
    const auto binding = script.find("Object.defineProperty(window, 'DevToolsHost'");
    const auto adapter = script.find("/*ADAPTER*/");
    // The three finds are asserted before they are compared, because npos is the largest value and
    // would make a missing part look like a late one.
    ASSERT_NE(guard, std::string::npos);
    ASSERT_NE(binding, std::string::npos);
    ASSERT_NE(adapter, std::string::npos);
    EXPECT_LT(guard, binding);
    EXPECT_LT(binding, adapter);
    EXPECT_NE(script.find("window.chrome.webview.postMessage(text)"), std::string::npos);
    EXPECT_NE(script.find("platform: () => \"linux\""), std::string::npos);
    // No placeholder of the script's template may be left unfilled.
    EXPECT_EQ(script.find("__VORPEL_"), std::string::npos);
    EXPECT_EQ(token.size(), 32u);
    // A second host (the next run) has another token.
    FakeServices other_services;
    // It shares the state folder with the first host, so the token cannot come from anything kept
    // there.
    DevToolsHost other(other_services, {state.path(), "linux", "devtools://localhost", {}});
    EXPECT_NE(token_of(other), token);
}

TEST_F(DevToolsHostTest, OnlyWellFormedMessagesWithTheTokenAreHandled) {
    // copyText serves as the probe because its effect, the clipboard text, shows whether a message
    // was carried out.
    const std::string copy = R"({"id":0,"method":"copyText","params":["secret"]})";
    const std::vector<std::string> ignored = {
        copy,                                      // no token
        "0123456789abcdef0123456789abcdef " + copy,  // another token
        token + copy,                              // no separator
        token + " ",                               // nothing
        token + " not json",
        token + R"( [1,2])",
        token + R"( {"method":"copyText","params":["x"]})",           // no id
        token + R"( {"id":"1","method":"copyText","params":["x"]})",  // id not a number
        token + R"( {"id":-1,"method":"copyText","params":["x"]})",
        token + R"( {"id":1.5,"method":"copyText","params":["x"]})",
        token + R"( {"id":1e300,"method":"copyText","params":["x"]})",
        token + R"( {"id":1,"method":"","params":["x"]})",
        token + R"( {"id":1,"method":7,"params":["x"]})",
        token + R"( {"id":1,"method":"copyText","params":"x"})",       // params not a list
        token + R"( {"id":1,"method":"copyText","params":[7]})",       // wrong type: nothing copied
        token + std::string(" {\"id\":1,\"method\":\"copyText\",\"params\":[\"a\0b\"]"),
    };
    // Nothing resets the clipboard between the texts, so the one check below covers them all.
    for (const std::string& text : ignored) host->handle_posted_text(text);
    EXPECT_EQ(services.clipboard, "");

    // The token and the message are right here and only the page id is missing or, with capital
    // letters, malformed. The last post differs from these two in the page id alone, which shows
    // that the id decides.
    host->handle_posted_text(token + " " + copy);  // no page
    host->handle_posted_text(token + " 0123ABCD " + copy);  // not a page id
    EXPECT_EQ(services.clipboard, "");
    host->handle_posted_text(token + " " + PAGE + " " + copy);
    EXPECT_EQ(services.clipboard, "secret");
}

TEST_F(DevToolsHostTest, EveryMessageThatWaitsGetsAnAnswer) {
    struct Case {
        std::string message;
        std::string answer;
    };
    // Ids 3 to 8 are answered through embedderMessageAck, with null where there is nothing to
    // report or the parameters are wrong. For ids 9 to 11 the row looks for the separate
    // DevToolsAPI call that the frontend listens to. Several messages have no params at all, which
    // is allowed.
    const std::vector<Case> cases = {
        {R"({"id":3,"method":"setIsDocked","params":[true]})", "DevToolsAPI.embedderMessageAck(3,null);"},
        {R"({"id":4,"method":"noSuchMethod"})", "DevToolsAPI.embedderMessageAck(4,null);"},
        {R"({"id":5,"method":"canShowSurvey","params":["x"]})", R"(DevToolsAPI.embedderMessageAck(5,{"canShowSurvey":false});)"},
        {R"({"id":6,"method":"getSyncInformation"})", R"(DevToolsAPI.embedderMessageAck(6,{"isSyncActive":false});)"},
        {R"({"id":7,"method":"getPreference","params":["missing"]})", "DevToolsAPI.embedderMessageAck(7,null);"},
        {R"({"id":8,"method":"loadNetworkResource","params":[1,2,3]})", "DevToolsAPI.embedderMessageAck(8,null);"},
        {R"({"id":9,"method":"requestFileSystems"})", "DevToolsAPI.fileSystemsLoaded([]);"},
        {R"({"id":10,"method":"indexPath","params":[12,"/p",""]})", R"(DevToolsAPI.indexingDone(12,"/p");)"},
        {R"({"id":11,"method":"searchInPath","params":[13,"/p","q"]})", R"(DevToolsAPI.searchCompleted(13,"/p",[]);)"},
    };
    for (const Case& c : cases) {
        services.scripts.clear();
        post(c.message);
        // A search, not an equality, because a message may cause more than one script.
        EXPECT_NE(services.all_scripts().find(c.answer), std::string::npos) << c.message << "\n" << services.all_scripts();
    }
    // Id 0 waits for nothing.
    services.scripts.clear();
    post(R"({"id":0,"method":"setIsDocked","params":[true]})");
    EXPECT_TRUE(services.scripts.empty());
}

TEST_F(DevToolsHostTest, ASaveStreamsToAPartialFileAndTakesTheNameAtTheEnd) {
    // The steps of a save are save, dialog, any number of appends, then close. The chosen name
    // appears only with the last one, so a reader never finds half a file under it.
    const fs::path chosen = files.path() / "Heap-1.heapsnapshot";
    // The third parameter forces the dialog. The content is empty, as a heap snapshot delivers its
    // data through append.
    post(R"({"id":1,"method":"save","params":["Heap-1.heapsnapshot","",true]})");
    ASSERT_EQ(services.suggested_names, std::vector<std::string>{"Heap-1.heapsnapshot"});
    services.answer_dialog(chosen);
    // The path as a JSON string: on Windows its backslashes are escaped.
    const std::u8string chosen_text = chosen.u8string();
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.savedURL(\"Heap-1.heapsnapshot\"," +
                                          json::quoted(std::string(chosen_text.begin(), chosen_text.end())) + ");"),
              std::string::npos);

    post(R"({"id":2,"method":"append","params":["Heap-1.heapsnapshot","{\"snapshot\":"]})");
    post(R"({"id":3,"method":"append","params":["Heap-1.heapsnapshot","{}}"]})");
    EXPECT_FALSE(fs::exists(chosen)) << "nothing under the chosen name before the end";
    const auto partial = partial_files(files.path());
    ASSERT_EQ(partial.size(), 1u);
    // The partial file stands in the chosen folder and begins with the chosen file name, so one
    // left behind could be recognised.
    EXPECT_TRUE(partial[0].filename().string().starts_with("Heap-1.heapsnapshot.")) << partial[0];
    // Read before the close: the appended pieces are on disk already and are not collected in
    // memory until the end.
    EXPECT_EQ(read_file(partial[0]), "{\"snapshot\":{}}");
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.appendedToURL(\"Heap-1.heapsnapshot\");"), std::string::npos);

    post(R"({"id":4,"method":"close","params":["Heap-1.heapsnapshot"]})");
    EXPECT_EQ(read_file(chosen), "{\"snapshot\":{}}");
    EXPECT_TRUE(partial_files(files.path()).empty());
}

TEST_F(DevToolsHostTest, SavingReplacesAnOldFileDecodesBase64AndReusesThePathUnlessAskedAgain) {
    const fs::path chosen = files.path() / "trace.json";
    // The old content is longer than "hello", so a file overwritten in place without being cut
    // would still show its tail.
    write_file(chosen, "old content that is longer");
    post(R"({"id":1,"method":"save","params":["https://x/trace.json?y#z","aGVsbG8=",false,true]})");
    EXPECT_EQ(services.suggested_names.back(), "trace.json");
    services.answer_dialog(chosen);
    post(R"({"id":2,"method":"close","params":["https://x/trace.json?y#z"]})");
    EXPECT_EQ(read_file(chosen), "hello");

    // The same URL again, not forced: no dialog, the same file.
    post(R"({"id":3,"method":"save","params":["https://x/trace.json?y#z","again",false]})");
    // The host remembers which path was chosen for this address. The fourth parameter is absent
    // this time, so "again" is written as plain text.
    EXPECT_TRUE(services.dialogs.empty());
    post(R"({"id":4,"method":"close","params":["https://x/trace.json?y#z"]})");
    EXPECT_EQ(read_file(chosen), "again");

    // Forced: the dialog again.
    post(R"({"id":5,"method":"save","params":["https://x/trace.json?y#z","x",true]})");
    EXPECT_EQ(services.dialogs.size(), 1u);
}

TEST_F(DevToolsHostTest, ACancelledOrFailedSaveTellsTheFrontendAndLeavesNothing) {
    // Folders in the address do not reach the dialog: only x.txt is suggested. The cancellation
    // still names the address in full, as the frontend knows it.
    post(R"({"id":1,"method":"save","params":["a/b/../x.txt","data",true]})");
    EXPECT_EQ(services.suggested_names.back(), "x.txt");
    services.answer_dialog(std::nullopt);
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.canceledSaveURL(\"a/b/../x.txt\");"), std::string::npos);

    // A folder that does not exist: the failure is shown and the save cancelled.
    services.scripts.clear();
    post(R"({"id":2,"method":"save","params":["x.txt","data",true]})");
    // The missing folders are not created. Both the visible failure and the cancellation are
    // needed: one is for the user, the other ends the frontend's wait.
    services.answer_dialog(files.path() / "no" / "such" / "folder" / "x.txt");
    EXPECT_NE(services.all_scripts().find("DevToolsHost.embedderShowFailure(\"Could not save "), std::string::npos);
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.canceledSaveURL(\"x.txt\");"), std::string::npos);

    // Appends without a save still get their answer, so the frontend never waits for ever.
    services.scripts.clear();
    post(R"({"id":3,"method":"append","params":["x.txt","more"]})");
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.appendedToURL(\"x.txt\");"), std::string::npos);

    // Not base64: refused.
    services.scripts.clear();
    // The content is decoded before anything is asked, so the user is not made to choose a place
    // for data that cannot be written.
    post(R"({"id":4,"method":"save","params":["y.bin","%%%",true,true]})");
    EXPECT_TRUE(services.dialogs.empty());
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.canceledSaveURL(\"y.bin\");"), std::string::npos);
}

TEST_F(DevToolsHostTest, AnUnfinishedSaveIsRemovedWhenTheHostEnds) {
    const fs::path chosen = files.path() / "big.heapsnapshot";
    // The save is keyed by the address "big", not by the file name the user picks.
    post(R"({"id":1,"method":"save","params":["big","part",true]})");
    services.answer_dialog(chosen);
    ASSERT_EQ(partial_files(files.path()).size(), 1u);
    // A second save whose dialog is still open when the window goes.
    post(R"({"id":2,"method":"save","params":["later","late data",true]})");
    ASSERT_EQ(services.dialogs.size(), 1u);
    // Stands for the window closing with one save streaming and another waiting for its dialog.
    host.reset();
    EXPECT_TRUE(partial_files(files.path()).empty());
    EXPECT_FALSE(fs::exists(chosen));
    // The dialog answered after the end writes nothing and tells no page.
    services.scripts.clear();
    // The toolkit still holds the callback after the host is gone. The callback has to notice this
    // and must not use the destroyed host.
    services.answer_dialog(files.path() / "later");
    EXPECT_TRUE(partial_files(files.path()).empty());
    EXPECT_FALSE(fs::exists(files.path() / "later"));
    EXPECT_TRUE(services.scripts.empty());
}

TEST_F(DevToolsHostTest, ASecondSaveOfAnOpenURLIsRefusedAndTheFirstEndsWhole) {
    const fs::path chosen = files.path() / "profile.cpuprofile";
    post(R"({"id":1,"method":"save","params":["p.cpuprofile","first ",true]})");
    services.answer_dialog(chosen);
    // The same URL while the first save streams: the first file is not cut short.
    services.scripts.clear();
    // Without the forced dialog this save would reuse the remembered path, which is the file the
    // first save is still heading for.
    post(R"({"id":2,"method":"save","params":["p.cpuprofile","second",false]})");
    EXPECT_TRUE(services.dialogs.empty());
    EXPECT_NE(services.all_scripts().find("DevToolsHost.embedderShowFailure(\"Could not save "), std::string::npos);
    EXPECT_NE(services.all_scripts().find("the last save of it has not finished yet"), std::string::npos);
    EXPECT_NE(services.all_scripts().find("DevToolsAPI.canceledSaveURL(\"p.cpuprofile\");"), std::string::npos);
    EXPECT_FALSE(fs::exists(chosen));
    post(R"({"id":3,"method":"append","params":["p.cpuprofile","part"]})");
    post(R"({"id":4,"method":"close","params":["p.cpuprofile"]})");
    // "first " and "part" are joined and "second" is absent: although the refusal names the same
    // address, the first save stays open and goes on taking appends.
    EXPECT_EQ(read_file(chosen), "first part");
    EXPECT_TRUE(partial_files(files.path()).empty());
}

TEST_F(DevToolsHostTest, ASecondSaveWhileItsDialogIsOpenOpensNoOtherAndTheAnswerSavesTheLatest) {
    // Ctrl+S pressed twice: one dialog, one answer, the content asked for last.
    post(R"({"id":1,"method":"save","params":["s.js","older",true]})");
    post(R"({"id":2,"method":"save","params":["s.js","newer",true]})");
    // The second request joins the open dialog instead of adding one, and its content replaces
    // that of the first.
    ASSERT_EQ(services.dialogs.size(), 1U);
    const fs::path chosen = files.path() / "s.js";
    services.answer_dialog(chosen);
    post(R"({"id":3,"method":"close","params":["s.js"]})");
    EXPECT_EQ(read_file(chosen), "newer");
    const std::string answers = services.all_scripts();
    const std::string saved = "DevToolsAPI.savedURL(\"s.js\",";
    // find and rfind agree only if the text occurs at most once, so a second savedURL for the one
    // dialog would fail here.
    EXPECT_EQ(answers.find(saved), answers.rfind(saved)) << answers;

    // Cancelled, the dialog is answered once; the next request opens a new one.
    services.scripts.clear();
    post(R"({"id":4,"method":"save","params":["t.heapsnapshot","",true]})");
    post(R"({"id":5,"method":"save","params":["t.heapsnapshot","",true]})");
    ASSERT_EQ(services.dialogs.size(), 1U);
    services.answer_dialog(std::nullopt);
    const std::string cancelled = services.all_scripts();
    const std::string canceled_url = "DevToolsAPI.canceledSaveURL(\"t.heapsnapshot\");";
    // Presence is checked first, because for a missing text find and rfind are both npos and the
    // next comparison would hold.
    EXPECT_NE(cancelled.find(canceled_url), std::string::npos) << cancelled;
    EXPECT_EQ(cancelled.find(canceled_url), cancelled.rfind(canceled_url)) << cancelled;
    post(R"({"id":6,"method":"save","params":["t.heapsnapshot","",true]})");
    // The first dialog has left the queue, so this one is new: a cancelled save leaves nothing
    // behind that blocks the next request.
    EXPECT_EQ(services.dialogs.size(), 1U);
    services.answer_dialog(std::nullopt);
    EXPECT_TRUE(partial_files(files.path()).empty());
}

TEST_F(DevToolsHostTest, ASaveThatCannotTakeItsPlaceLeavesWhatWasThere) {
    // A folder under the chosen name: the new file cannot take its place, and
    // what was there is not removed to make room.
    const fs::path chosen = files.path() / "trace.json";
    // A file cannot be renamed over a folder, which makes the last step fail on purpose.
    fs::create_directories(chosen);
    post(R"({"id":1,"method":"save","params":["trace.json","new data",true]})");
    services.answer_dialog(chosen);
    // The failure can come only with the close, since until then the data goes to the partial
    // file. Clearing here ties the message below to that step.
    services.scripts.clear();
    post(R"({"id":2,"method":"close","params":["trace.json"]})");
    EXPECT_NE(services.all_scripts().find("DevToolsHost.embedderShowFailure(\"Could not save trace.json: cannot rename "),
              std::string::npos) << services.all_scripts();
    EXPECT_TRUE(fs::is_directory(chosen));
    // The partial file is removed after a failed rename too, so the new data is given up and the
    // old entry stays.
    EXPECT_TRUE(partial_files(files.path()).empty());
}

TEST_F(DevToolsHostTest, AnswersReachOnlyThePageThatAsked) {
    // A reload is played by posting with another page id under the same token. The host takes the
    // first message with a new id as the sign that the old page is gone.
    const std::string reloaded = "fedcba9876543210";
    // The first page asks for a file, a web resource and a save, then is reloaded.
    const fs::path map = files.path() / "app.js.map";
    // Three MiB do not fit into one piece, so the load stops halfway, waiting for the page to take
    // the first.
    write_file(map, std::string(3u << 20, 'x'));
    post(R"({"id":5,"method":"loadNetworkResource","params":["file://)" + file_address_path_of(map) + R"(","",1]})");
    ASSERT_TRUE(services.scripts.back().starts_with("DevToolsHost.embedderPieceTaken(")) << services.scripts.back();
    // The call's name with its bracket is 32 characters long and ");" adds 2, so this is the piece
    // number alone. It is kept to be sent back late.
    const std::string taken = services.scripts.back().substr(32, services.scripts.back().size() - 34);
    post(R"({"id":6,"method":"loadNetworkResource","params":["https://cdn.example/a.map","",2]})");
    post(R"({"id":7,"method":"save","params":["Heap-1.heapsnapshot","{",true]})");
    services.answer_dialog(files.path() / "Heap-1.heapsnapshot");
    post(R"({"id":8,"method":"save","params":["Heap-2.heapsnapshot","{",true]})");
    // Only the first save has a file; the second still waits for its dialog. So the reload meets
    // one task of each kind: a file read, a fetch, a running save and an open dialog.
    ASSERT_EQ(partial_files(files.path()).size(), 1u);

    // The reloaded page speaks: the old page's save is given up, its work dropped.
    services.scripts.clear();
    post(R"({"id":1,"method":"getPreferences"})", reloaded);
    // The whole list is compared: the new page gets its own answer and nothing of the old page's
    // work. The guard is visible because FakeServices strips it only for PAGE.
    EXPECT_EQ(services.scripts, std::vector<std::string>{in_page("DevToolsAPI.embedderMessageAck(1,{});", reloaded)});
    EXPECT_TRUE(partial_files(files.path()).empty());
    services.scripts.clear();
    auto fetch = services.fetches[0].observer;
    fetch->started({200, {}});
    // Returning false is how an observer asks the platform to stop reading. The finished call that
    // follows must not produce an answer either.
    EXPECT_FALSE(fetch->received("{}")) << "the old page's fetch is stopped";
    fetch->finished("stopped");
    // The user may still answer a dialog that the old page opened. Nothing may be written, as no
    // page is left to send the rest or to close the save.
    services.answer_dialog(files.path() / "Heap-2.heapsnapshot");
    EXPECT_FALSE(fs::exists(files.path() / "Heap-2.heapsnapshot"));
    EXPECT_TRUE(partial_files(files.path()).empty());
    // The old page, still posting as it goes, is not heard again.
    post(R"({"id":0,"method":"filePieceTaken","params":[)" + taken + "]}");
    // The token is still right, so it is the replaced page id that makes the host ignore both
    // messages. Otherwise a late message would look like another reload and end the new page's
    // work.
    post(R"({"id":9,"method":"getPreferences"})");
    EXPECT_TRUE(services.scripts.empty()) << services.all_scripts();

    // A script of the new page runs only while that page is shown.
    post(R"({"id":2,"method":"canShowSurvey"})", reloaded);
    EXPECT_EQ(services.scripts.back(), in_page(R"(DevToolsAPI.embedderMessageAck(2,{"canShowSurvey":false});)", reloaded));
}

TEST_F(DevToolsHostTest, HalfASurrogatePairInAMessageIsAReplacementCharacterNotASilence) {
    // What JSON.stringify writes for a string holding half a pair.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string message;
        std::string answer;  // a script the page gets
    };
    // The rows run in order against one host: the preference stored by the second is read back by
    // the third, with the replacement character in both key and value. The save row expects no
    // script, because its dialog stays open; the suggested name is checked after the loop instead.
    const std::vector<Case> cases = {
        {R"({"id":1,"method":"getPreference","params":["\ud800"]})", "DevToolsAPI.embedderMessageAck(1,null);"},
        {R"({"id":2,"method":"setPreference","params":["k\udfff","v\ud83d"]})", "DevToolsAPI.embedderMessageAck(2,null);"},
        {R"({"id":3,"method":"getPreferences","params":[]})",
         "DevToolsAPI.embedderMessageAck(3,{\"k" + fffd + "\":\"v" + fffd + "\"});"},
        {R"({"id":4,"method":"copyText","params":["a\udc00b"]})", "DevToolsAPI.embedderMessageAck(4,null);"},
        {R"({"id":5,"method":"loadNetworkResource","params":["file:///\ud800.map","",1]})",
         "DevToolsAPI.embedderMessageAck(5,{\"headers\":{},\"netError\":-6,"},
        {R"({"id":6,"method":"openInNewTab","params":["https://x/\ud800"]})", "DevToolsAPI.embedderMessageAck(6,null);"},
        {R"({"id":7,"method":"save","params":["\udbff.json","x",true]})", ""},
        {R"({"id":8,"method":"indexPath","params":[3,"/p\ud800",""]})", "DevToolsAPI.indexingDone(3,\"/p" + fffd + "\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        services.scripts.clear();
        post(c.message);
        if (!c.answer.empty()) {
            EXPECT_NE(services.all_scripts().find(c.answer), std::string::npos) << services.all_scripts();
        }
    }
    // These calls reach the toolkit and not the page, so their texts are checked here. Each half
    // pair has become one replacement character and the rest of the string is unchanged.
    EXPECT_EQ(services.clipboard, "a" + fffd + "b");
    EXPECT_EQ(services.browser, std::vector<std::string>{"https://x/" + fffd});
    EXPECT_EQ(services.suggested_names, std::vector<std::string>{fffd + ".json"});
}

TEST_F(DevToolsHostTest, TwoProgramsAtOnceKeepEachOthersPreferences) {
    FakeServices other_services;
    // The same state folder as the fixture's host, as when two windows of the program run side by
    // side.
    DevToolsHost other(other_services, {state.path(), "linux", "devtools://localhost", {}});
    const std::string other_token = token_of(other);
    auto post_other = [&](const std::string& message) { other.handle_posted_text(other_token + " " + PAGE + " " + message); };

    post(R"({"id":0,"method":"setPreference","params":["theme","\"dark\""]})");
    post_other(R"({"id":0,"method":"setPreference","params":["layout","\"wide\""]})");
    post(R"({"id":0,"method":"setPreference","params":["panel","\"sources\""]})");
    post_other(R"({"id":0,"method":"removePreference","params":["theme"]})");
    // Traced through: theme, then layout, then panel are set by turns, and the second host removes
    // the theme that the first had set, which leaves layout and panel. A host that wrote back only
    // what it had read at its start would lose the other's changes.
    EXPECT_EQ(read_file(state.path() / "preferences.json"), R"({"layout":"\"wide\"","panel":"\"sources\""})");
    // The next run sees both programs' changes; no temporary file is left.
    make_host();
    services.scripts.clear();
    post(R"({"id":1,"method":"getPreferences"})");
    EXPECT_EQ(services.scripts.back(), R"(DevToolsAPI.embedderMessageAck(1,{"layout":"\"wide\"","panel":"\"sources\""});)");
    // The search is for what an interrupted or careless replacement of the file would leave.
    for (const auto& entry : fs::directory_iterator(state.path())) {
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
    }
}

TEST_F(DevToolsHostTest, PreferencesAreKeptPerUserAndACorruptFileIsSetAside) {
    post(R"({"id":0,"method":"setPreference","params":["uiTheme","\"dark\""]})");
    post(R"({"id":0,"method":"setPreference","params":["panel","\"sources\""]})");
    post(R"({"id":0,"method":"removePreference","params":["panel"]})");
    // A value must be a string; the number is ignored and the preferences already there stay.
    post(R"({"id":0,"method":"setPreference","params":["bad",7]})");

    make_host();  // the next run
    services.scripts.clear();
    post(R"({"id":1,"method":"getPreferences"})");
    // A preference's value is itself JSON text held in a string. The theme "dark" therefore shows
    // its quotes escaped once more.
    EXPECT_EQ(services.scripts.back(), R"(DevToolsAPI.embedderMessageAck(1,{"uiTheme":"\"dark\""});)");
    post(R"({"id":2,"method":"getPreference","params":["uiTheme"]})");
    EXPECT_EQ(services.scripts.back(), R"(DevToolsAPI.embedderMessageAck(2,"\"dark\"");)");

    // Three ways to be unusable: not JSON, JSON that is no object, and an object with a value that
    // is no string. In the last case the whole file is set aside, not just the entry.
    for (std::string_view corrupt : {"{not json", "[1,2]", R"({"a":1})"}) {
        write_file(state.path() / "preferences.json", corrupt);
        make_host();
        // The loop leaves the earlier scripts in place, so only the newest one is looked at.
        post(R"({"id":3,"method":"getPreferences"})");
        EXPECT_EQ(services.scripts.back(), "DevToolsAPI.embedderMessageAck(3,{});") << corrupt;
        EXPECT_EQ(read_file(state.path() / "preferences.json.corrupt"), corrupt);
        // The bad file was moved, not copied, so the next run starts without it. The content above
        // shows that a later corrupt file replaces the one set aside before.
        EXPECT_FALSE(fs::exists(state.path() / "preferences.json"));
    }

    post(R"({"id":0,"method":"setPreference","params":["a","b"]})");
    post(R"({"id":0,"method":"clearPreferences"})");
    // Clearing writes an empty object and does not delete the file.
    EXPECT_EQ(read_file(state.path() / "preferences.json"), "{}");
}

TEST_F(DevToolsHostTest, ZoomStepsThroughThePresetsAndIsKeptBetweenRuns) {
    // With no saved state the factor is 1.
    EXPECT_EQ(host->zoom_factor(), 1.0);
    post(R"({"id":0,"method":"zoomIn"})");
    post(R"({"id":0,"method":"zoomIn"})");
    // Two steps up lead from 1 to 1.25, and one step down from there gives 1.1, so the presets
    // here are 1, 1.1 and 1.25.
    EXPECT_EQ(services.zoom, 1.25);
    // The page is told as well as the toolkit, so that both work with the same factor.
    EXPECT_EQ(services.scripts.back(), "DevToolsHost.embedderSetZoomFactor(1.25);");
    make_host();
    EXPECT_EQ(host->zoom_factor(), 1.25);
    // The kept factor is written into the script, so a page knows it from its start without
    // asking.
    EXPECT_NE(host->document_start_script("p", "").find("let zoomFactor = 1.25;"), std::string::npos);
    post(R"({"id":0,"method":"zoomOut"})");
    EXPECT_EQ(services.zoom, 1.1);
    post(R"({"id":0,"method":"resetZoom"})");
    EXPECT_EQ(services.zoom, 1.0);
    // Thirty steps are more than there are presets below 1, so this runs into the lower end and
    // has to stay at 0.25.
    for (int i = 0; i < 30; ++i) post(R"({"id":0,"method":"zoomOut"})");
    EXPECT_EQ(services.zoom, 0.25);
    // A window state file from elsewhere is read within bounds.
    write_file(state.path() / "window.json", R"({"zoomFactor":99})");
    // The file was written while the old host was still alive. The result shows that a host does
    // not write its own factor over it when it ends. 99 is cut to the upper bound of 5, and an
    // unreadable file below counts as none.
    make_host();
    EXPECT_EQ(host->zoom_factor(), 5.0);
    write_file(state.path() / "window.json", "garbage");
    make_host();
    EXPECT_EQ(host->zoom_factor(), 1.0);
}

TEST_F(DevToolsHostTest, LocalFilesAreStreamedToThePage) {
    const fs::path text_file = files.path() / "app.js.map";
    // 3 MiB of text with a two-byte character across every piece boundary.
    std::string text;
    while (text.size() < (3u << 20)) text += "{\"mappings\":\"AAAA\"}\u00e9";
    write_file(text_file, text);
    post(R"({"id":5,"method":"loadNetworkResource","params":["file://)" + file_address_path_of(text_file) + R"(","",42]})");
    // The unit is 21 bytes and is repeated 149,797 times, so the text ends 9 bytes past 3 MiB.
    // Three notices have to be answered before the request itself is.
    EXPECT_EQ(take_file_pieces(), 3);
    std::string streamed;
    for (const std::string& script : services.scripts) {
        constexpr std::string_view PREFIX = "DevToolsAPI.streamWrite(42,";
        // The list also holds the piece notices and the final answer, which carry no file content.
        if (!script.starts_with(PREFIX)) continue;
        ASSERT_TRUE(script.ends_with(",false);")) << "text goes as text";
        // Drops the prefix and the opening quote in front and the 9 characters `",false);` at the
        // end, which leaves the escaped text.
        streamed += script.substr(PREFIX.size() + 1, script.size() - PREFIX.size() - 1 - 9);
    }
    std::string expected;
    // Quotes are the only characters in this text that JSON must escape, so doing the same here
    // gives what the pieces should add up to. A split or lost character at a piece boundary would
    // show as a difference.
    for (char c : text) expected += c == '"' ? std::string("\\\"") : std::string(1, c);
    EXPECT_EQ(streamed, expected);
    EXPECT_EQ(services.scripts.back(), R"(DevToolsAPI.embedderMessageAck(5,{"headers":{},"statusCode":200,"urlValid":true});)");

    struct Case {
        std::string url;
        std::string answer;
    };
    // The length is given because the content holds a NUL byte, at which a plain literal would
    // end.
    write_file(files.path() / "bin", std::string("\xff\x00\x01", 3));
    // A missing file, a folder and a name that cannot be opened all give -6. Another host or
    // another scheme gives -301, while "localhost" and a scheme in capitals are accepted. "%2Fbin"
    // fails although bin exists, since an encoded slash does not separate folders. The row that
    // reads bin must stay last, because the check after the loop uses its scripts.
    const std::vector<Case> cases = {
        {"file://" + file_address_path_of(files.path() / "missing.map"),
         R"("netError":-6,"netErrorName":"net::ERR_FILE_NOT_FOUND","statusCode":404)"},
        {"file://" + file_address_path_of(files.path()), R"("netError":-6)"},  // a folder
        {"file://other-host/x", R"("netError":-301)"},
        // Names no system could open as the address says: not found, and nothing throws.
        {"file:///%FF.map", R"("netError":-6)"},
        {"file:///%5C%5Chost%5Cshare%5Cx.map", R"("netError":-6)"},
        {"file://" + file_address_path_of(files.path()) + "%2Fbin", R"("netError":-6)"},
        {"ftp://example.com/x", R"("netError":-301)"},
        {"FILE://localhost" + file_address_path_of(files.path() / "bin"), R"("statusCode":200)"},
    };
    for (const Case& c : cases) {
        services.scripts.clear();
        post(R"({"id":6,"method":"loadNetworkResource","params":[)" + json_quoted_for_test(c.url) + R"(,"",1]})");
        take_file_pieces();
        EXPECT_NE(services.scripts.back().find(c.answer), std::string::npos) << c.url << "\n" << services.all_scripts();
    }
    // Bytes that are not text go as base64.
    EXPECT_EQ(services.scripts.front(), R"(DevToolsAPI.streamWrite(1,"/wAB",true);)");
}

TEST_F(DevToolsHostTest, AFileThatStreamsForeverIsReadAPieceAtATimeUpToTheLimit) {
    // A "regular file" of size 0 that yields hundreds of GiB of mostly NUL bytes.
    const fs::path endless = "/proc/self/pagemap";
    // With an error code, a system without this file gives false instead of an exception, and the
    // test is skipped.
    std::error_code error;
    // Under Wine the POSIX file is visible too, but no Windows file address names it.
    if (fs::path::preferred_separator != '/' || !fs::is_regular_file(endless, error)) GTEST_SKIP() << "no " << endless;
    post(R"({"id":5,"method":"loadNetworkResource","params":["file://)" + endless.string() + R"(","",9]})");
    // The message is handled after one piece: the window answers meanwhile.
    ASSERT_EQ(services.scripts.size(), 2u) << services.all_scripts().substr(0, 200);
    EXPECT_TRUE(services.scripts[0].starts_with("DevToolsAPI.streamWrite(9,\""));
    // NUL bytes go as base64, a third larger, not six times as large as escaped text.
    EXPECT_TRUE(services.scripts[0].ends_with("\",true);"));
    // 1 MiB becomes 1,398,104 base64 characters, and the limit comes to 1,398,201, which leaves
    // room for the call around the data but not for escaped text.
    EXPECT_LT(services.scripts[0].size(), (1u << 20) * 4 / 3 + 100);

    // 256 pieces of 1 MiB, each taken; reading on past the limit stops the read.
    EXPECT_EQ(take_file_pieces(false), 256);
    ASSERT_FALSE(services.scripts.empty());
    EXPECT_TRUE(services.scripts.back().starts_with("DevToolsAPI.embedderMessageAck(5,{")) << services.scripts.back();
    EXPECT_NE(services.scripts.back().find("larger than 256 MiB"), std::string::npos);
    // Once answered, a late or forged notice reads nothing more.
    services.scripts.clear();
    // Neither a plausible number nor one far outside any integer range may start the read again.
    post(R"({"id":0,"method":"filePieceTaken","params":[1]})");
    post(R"({"id":0,"method":"filePieceTaken","params":[1e300]})");
    EXPECT_TRUE(services.scripts.empty());
}

TEST_F(DevToolsHostTest, WebResourcesGoThroughThePlatformAndAreAnsweredWithTheirStatus) {
    post(R"({"id":7,"method":"loadNetworkResource","params":["https://cdn.example/app.js.map","Accept: */*\r\nX-A:  b",3]})");
    ASSERT_EQ(services.fetches.size(), 1u);
    EXPECT_EQ(services.fetches[0].address, "https://cdn.example/app.js.map");
    // The header text is split at line ends and at the colon, and the blanks around a value are
    // dropped: "X-A:  b" gives the value "b".
    EXPECT_EQ(services.fetches[0].headers, (HeaderList{{"Accept", "*/*"}, {"X-A", "b"}}));
    auto observer = services.fetches[0].observer;
    services.scripts.clear();
    observer->started({200, {{"Content-Type", "application/json"}}});
    EXPECT_TRUE(observer->received("{\"a\":\xc3"));
    EXPECT_TRUE(observer->received("\xa9}"));
    // No error text means that the fetch came to its regular end.
    observer->finished(std::nullopt);
    // The whole output is compared: the start of the response sends nothing by itself, and its
    // status and headers come with the final answer.
    EXPECT_EQ(services.all_scripts(),
              "DevToolsAPI.streamWrite(3,\"{\\\"a\\\":\",false);\n"
              "DevToolsAPI.streamWrite(3,\"\u00e9}\",false);\n"
              "DevToolsAPI.embedderMessageAck(7,{\"headers\":{\"Content-Type\":\"application/json\"},\"statusCode\":200,\"urlValid\":true});\n");

    post(R"({"id":8,"method":"loadNetworkResource","params":["http://127.0.0.1:1/x","",4]})");
    // Finished without started is a fetch that got no response. The platform's text is handed to
    // the page, with -2 as the error.
    services.fetches[1].observer->finished("Could not connect: Connection refused");
    EXPECT_NE(services.scripts.back().find(R"("messageOverride":"Could not connect: Connection refused","netError":-2)"),
              std::string::npos);

    // Too large: the fetch is stopped and the page told why.
    post(R"({"id":9,"method":"loadNetworkResource","params":["http://h/big","",5]})");
    auto big = services.fetches[2].observer;
    big->started({200, {}});
    const std::string piece(1u << 20, 'a');
    bool reading = true;
    // 300 pieces of 1 MiB are more than the 256 MiB limit, so the host has to stop the loop before
    // the counter does. The counter only keeps a missing limit from looping for ever.
    for (int i = 0; i < 300 && reading; ++i) {
        reading = big->received(piece);
        // Keeps the pieces already checked from piling up in memory.
        services.scripts.clear();
    }
    EXPECT_FALSE(reading);
    big->finished("the fetch was stopped");
    // The page is told the host's own reason and not the platform's "the fetch was stopped", which
    // would not say why.
    EXPECT_NE(services.scripts.back().find("larger than 256 MiB"), std::string::npos);
}

TEST_F(DevToolsHostTest, DesktopRequestsReachTheToolkit) {
    post(R"({"id":0,"method":"bringToFront"})");
    // Of the three addresses only the https one may reach the browser; the file and the script
    // address are dropped without a trace in the list below.
    post(R"({"id":0,"method":"openInNewTab","params":["https://nodejs.org/api/"]})");
    post(R"({"id":0,"method":"openInNewTab","params":["file:///etc/passwd"]})");
    post(R"j({"id":0,"method":"openInNewTab","params":["javascript:alert(1)"]})j");
    // Only an item that exists is shown: the toolkits' fallbacks would open whatever they are given.
    const fs::path saved = files.path() / "x.heapsnapshot";
    std::ofstream(saved) << "{}";
    for (const fs::path& item : {saved, files.path() / "gone.heapsnapshot", fs::path()}) {
        // Proper JSON quoting is needed here, as a Windows path contains backslashes.
        post(R"({"id":0,"method":"showItemInFolder","params":[)" + json::quoted(item.string()) + "]}");
    }
    EXPECT_EQ(services.raised, 1);
    EXPECT_EQ(services.browser, std::vector<std::string>{"https://nodejs.org/api/"});
    // The missing file and the empty path never get to the toolkit.
    EXPECT_EQ(services.shown_items, std::vector<fs::path>{saved});
    post(R"({"id":0,"method":"loadCompleted"})");
    // When the frontend reports that it has loaded, the host sends its menu setting and the
    // current zoom factor together, in one script.
    EXPECT_EQ(services.scripts.back(), "DevToolsAPI.setUseSoftMenu(true);DevToolsHost.embedderSetZoomFactor(1);");
}

TEST_F(DevToolsHostTest, PageErrorsGoToTheLogWhenOneIsNamed) {
    const fs::path log = files.path() / "page-errors.txt";
    // Without a log the page does not even collect its errors.
    EXPECT_NE(host->document_start_script("p", "").find("if (false) {"), std::string::npos);
    // Posted while no log is named. The exact comparison at the end shows that it is dropped and
    // not kept for a later log.
    post(R"({"id":0,"method":"reportPageError","params":["exception","not logged"]})");
    make_host(log);
    EXPECT_NE(host->document_start_script("p", "").find("if (true) {"), std::string::npos);
    post(R"({"id":0,"method":"reportPageError","params":["exception","TypeError: x\n  at y"]})");
    post(R"({"id":0,"method":"reportPageError","params":["style",":host-context(.a) .b {}"]})");
    // One line for each error, in the order posted. The line feed inside the first text is written
    // as a backslash and an n, so a stack trace cannot spread over several lines or look like a
    // second entry.
    EXPECT_EQ(read_file(log), "exception: TypeError: x\\n  at y\nstyle: :host-context(.a) .b {}\n");
}

}  // namespace
}  // namespace vorpel::embedder
