// window.json: the window's bounds and the embedder's zoom kept in one file,
// each writer leaving the other's member alone.

#include "window/kept_bounds.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "embedder/devtools_host.hpp"
#include "embedder/window_state_file.hpp"

namespace vorpel::window {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, with a random number in the name so that runs side by side
// do not write the same window.json. The destructor removes it with all it holds, also after a
// failed assertion.
class KeptBoundsTest : public ::testing::Test {
protected:
    KeptBoundsTest() : folder(fs::temp_directory_path() / ("vorpel_bounds_" + std::to_string(std::random_device{}()))) {
        fs::create_directories(folder);
    }
    ~KeptBoundsTest() override { fs::remove_all(folder); }

    fs::path file() const { return folder / "window.json"; }
    // Returns the file byte for byte, so the tests can compare its exact text; a file that cannot
    // be opened reads as an empty string.
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is written out before the next call reads it.
    void write(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }

    fs::path folder;
};

// The embedder's side of the file, as the page's zoom keys reach it.
class ZoomKeys final : public embedder::HostServices {
public:
    void run_script(const std::string&) override {}
    void choose_save_path(const std::string&, std::function<void(std::optional<fs::path>)>) override {}
    void copy_text(const std::string&) override {}
    void set_zoom_factor(double) override {}
    void bring_to_front() override {}
    void open_in_browser(const std::string&) override {}
    void show_item_in_folder(const fs::path&) override {}
    void fetch_http(const std::string&, const embedder::HeaderList&, std::shared_ptr<embedder::HttpFetchObserver>) override {}
};

// Sends the host a zoomIn message the way the page would, with the token taken out of the script
// the host itself hands to the page. The services do nothing, so what a test sees of the zoom is
// what the host leaves in the folder.
void zoom_in(const fs::path& folder) {
    ZoomKeys services;
    embedder::DevToolsHost host(services, {folder, "linux", "devtools://localhost", {}});
    const std::string script = host.document_start_script("post", "");
    // The searched text is 15 characters long, so start is the first character of the token; the
    // next quote ends it.
    const auto start = script.find("const token = \"") + 15;
    // The posted text is the token, a space, sixteen hex digits, a space and then the JSON call.
    host.handle_posted_text(script.substr(start, script.find('"', start) - start) + R"( 0123456789abcdef {"id":0,"method":"zoomIn"})");
}

TEST_F(KeptBoundsTest, BoundsAndZoomShareTheFileWithoutLosingEachOther) {
    EXPECT_EQ(read_kept_bounds(folder), std::nullopt);
    keep_bounds(folder, {-20, 40, 1024, 700});
    // Members come out in alphabetical order without spaces, so height stands before width
    // although the initializer gives x, y, width, height.
    EXPECT_EQ(read(), R"({"bounds":{"height":700,"width":1024,"x":-20,"y":40}})");
    zoom_in(folder);
    EXPECT_EQ(read(), R"({"bounds":{"height":700,"width":1024,"x":-20,"y":40},"zoomFactor":1.1})");
    keep_bounds(folder, {0, 0, 800, 600});
    EXPECT_EQ(read(), R"({"bounds":{"height":600,"width":800,"x":0,"y":0},"zoomFactor":1.1})");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(read_kept_bounds(folder), (WindowBounds{0, 0, 800, 600}));
    // Members of a newer version are kept too.
    write(R"({"later":[1,2],"zoomFactor":1.25})");
    keep_bounds(folder, {5, 6, 300, 200});
    EXPECT_EQ(read(), R"({"bounds":{"height":200,"width":300,"x":5,"y":6},"later":[1,2],"zoomFactor":1.25})");
}

// The smallest accepted size is 200 by 150: the first case meets it exactly, and one pixel less
// either way is refused.
TEST_F(KeptBoundsTest, BoundsThatCannotBeAWindowAreNotRestored) {
    const struct {
        const char* file;
        std::optional<WindowBounds> restored;
    } cases[] = {
        {R"({"bounds":{"x":10,"y":20,"width":200,"height":150}})", WindowBounds{10, 20, 200, 150}},
        {R"({"bounds":{"x":10,"y":20,"width":199,"height":600}})", std::nullopt},   // too narrow
        {R"({"bounds":{"x":10,"y":20,"width":800,"height":149}})", std::nullopt},   // too low
        {R"({"bounds":{"x":10.5,"y":20,"width":800,"height":600}})", std::nullopt}, // not whole
        {R"({"bounds":{"x":"10","y":20,"width":800,"height":600}})", std::nullopt}, // not a number
        {R"({"bounds":{"y":20,"width":800,"height":600}})", std::nullopt},          // incomplete
        {R"({"bounds":{"x":1e9,"y":20,"width":800,"height":600}})", std::nullopt},  // beyond any screen
        {R"({"bounds":[10,20,800,600]})", std::nullopt},
        {R"({"zoomFactor":1.5})", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        write(c.file);
        EXPECT_EQ(read_kept_bounds(folder), c.restored) << c.file;
    }
    // A file that is not an object is replaced by one holding the new bounds.
    write("garbage");
    keep_bounds(folder, {1, 2, 300, 400});
    EXPECT_EQ(read(), R"({"bounds":{"height":400,"width":300,"x":1,"y":2}})");
    // Nothing is kept without a folder.
    EXPECT_EQ(read_kept_bounds({}), std::nullopt);
    // There is no result to compare: the call only has to return without throwing.
    keep_bounds({}, {1, 2, 300, 400});
}

}  // namespace
}  // namespace vorpel::window
