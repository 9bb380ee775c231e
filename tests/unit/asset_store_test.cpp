/*
 * Checks the embedded frontend files and the lookup by path that serves them. Fixed spellings say
 * which keys find an entry and which do not, the table is compared with the frontend folder on
 * disk, and the search runs on small hand-made stores. The helpers find and order entries without
 * using find_asset, so a fault in the lookup cannot hide itself. The folder test needs the source
 * tree at the path compiled in as VORPEL_SOURCE_DIR.
 */
#include "assets/asset_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vorpel::assets {
namespace {

std::string text_of(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Unsigned byte order, written independently of std::string_view::compare.
bool byte_less(std::string_view a, std::string_view b) {
    // Plain char may be signed, and then 0xC3 would be negative and sort before 'a'. The casts put
    // it after every ASCII byte.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// A linear search, so it works whatever the order of the table. A path that is absent gives
// store.size(), which callers must rule out before using it as an index.
std::size_t index_of(std::string_view path) {
    const AssetStore store = frontend_assets();
    const auto found = std::ranges::find(store, path, &AssetEntry::path);
    return static_cast<std::size_t>(found - store.begin());
}

// Backslashes count as slashes, also when a key mixes both; apart from that the key must be the
// entry's exact path.
TEST(AssetStore, FindsTheseSpellings) {
    // {key, the entry it must find}
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"js_app.html", "js_app.html"},
        {"Images/3d-center.svg", "Images/3d-center.svg"},  // first entry
        {"worker_app.html", "worker_app.html"},            // last entry
        {"Tests.js", "Tests.js"},
        {"core/sdk/sdk.js", "core/sdk/sdk.js"},
        {"core/sdk/sdk-meta.js", "core/sdk/sdk-meta.js"},
        {"third_party/codemirror.next/chunk/codemirror.js", "third_party/codemirror.next/chunk/codemirror.js"},
        {"Images\\3d-center.svg", "Images/3d-center.svg"},
        {"third_party\\codemirror.next/chunk\\codemirror.js", "third_party/codemirror.next/chunk/codemirror.js"},
        {"third_party\\codemirror.next\\chunk\\codemirror.js", "third_party/codemirror.next/chunk/codemirror.js"},
    };
    const AssetStore store = frontend_assets();
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(std::string(key));
        const std::size_t index = index_of(expected);
        // Stops here if the expected entry is missing, as store[index] below would then read past
        // the end.
        ASSERT_LT(index, store.size()) << "not in the store at all";
        const auto found = find_asset(key);
        ASSERT_TRUE(found.has_value());
        // The very bytes of the store, not a copy.
        EXPECT_EQ(found->data(), store[index].bytes.data());
        EXPECT_EQ(found->size(), store[index].bytes.size());
    }
}

TEST(AssetStore, MissesTheseSpellings) {
    // Held as std::string so that one key can contain a NUL: "js_app.html" has 11 characters, and
    // the length 12 takes in the zero byte after it. A lookup that stopped at the NUL would
    // wrongly find the entry.
    const std::vector<std::string> cases = {
        "",
        "/js_app.html",  // the store strips nothing
        "//js_app.html",
        "\\js_app.html",  // becomes "/js_app.html"
        "JS_APP.HTML",
        "Js_app.html",
        "tests.js",
        "Images",
        "Images/",
        "Images\\",
        "./js_app.html",
        "Images/../js_app.html",
        "core/sdk/./sdk.js",
        "Images//3d-center.svg",
        "js_app.htm",  // a prefix
        "js_app.html.gz",  // an extension
        "js_app.html/",
        "js_app%2Ehtml",
        std::string("js_app.html\0", 12),
        "A",  // before the first entry
        "Images/3d-center.sv",
        "zzz",  // after the last entry
        "worker_app.html\xff",
        "\xff",
        "js_app.html\x80",
    };
    for (const std::string& key : cases) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(find_asset(key).has_value());
    }
}

TEST(AssetStore, OrderIsByUnsignedBytes) {
    const AssetStore store = frontend_assets();
    ASSERT_FALSE(store.empty());
    EXPECT_EQ(store.front().path, "Images/3d-center.svg");
    EXPECT_EQ(store.back().path, "worker_app.html");
    // Upper case before '_' before lower case; '-' before '.' before '/'.
    const std::vector<std::pair<std::string_view, std::string_view>> before = {
        {"Images/zoom-in.svg", "Tests.js"},
        {"Tests.js", "chii_app.html"},
        {"core/sdk/sdk-meta.js", "core/sdk/sdk.js"},
        {"entrypoints/formatter_worker/FormatterActions.js",
         "entrypoints/formatter_worker/formatter_worker-entrypoint.js"},
    };
    for (const auto& [first, second] : before) {
        SCOPED_TRACE(std::string(first) + " < " + std::string(second));
        // An absent second path would get the index store.size(), and the comparison below would
        // pass for no reason. An absent first path fails there by itself.
        ASSERT_LT(index_of(second), store.size());
        EXPECT_LT(index_of(first), index_of(second));
    }
}

// The generated table against the folder it was made from.
TEST(AssetStore, MatchesTheFrontendFolder) {
    const std::filesystem::path root = std::filesystem::path(VORPEL_SOURCE_DIR) / "frontend";
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            // Relative to the folder and with forward slashes on every platform, which is the form
            // of the table's paths.
            paths.push_back(item.path().lexically_relative(root).generic_string());
        }
    }
    const AssetStore store = frontend_assets();
    // Pins the number of files, so adding or removing a frontend file means changing it here too.
    EXPECT_EQ(paths.size(), 640u);
    // Equal sizes, every file found, and strictly ascending paths further down together make the
    // match one to one: no entry can be extra or double.
    ASSERT_EQ(store.size(), paths.size());

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto found = find_asset(path);
        ASSERT_TRUE(found.has_value());
        // Binary mode keeps Windows from translating line ends, which would make equal files
        // differ.
        std::ifstream file(root / path, std::ios::binary);
        const std::string on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on a mismatch.
        EXPECT_TRUE(text_of(*found) == on_disk) << "bytes differ";
    }

    for (std::size_t i = 0; i < store.size(); ++i) {
        const std::string_view path = store[i].path;
        SCOPED_TRACE(std::string(path));
        if (i > 0) {
            // Strictly ascending also rules out duplicate paths.
            EXPECT_TRUE(byte_less(store[i - 1].path, path)) << "not strictly after " << store[i - 1].path;
        }
        EXPECT_FALSE(path.empty());
        EXPECT_NE(path.front(), '/');
        EXPECT_NE(path.back(), '/');
        EXPECT_EQ(path.find('\\'), std::string_view::npos);
        // The added slashes let one search catch a segment at the start, in the middle or at the
        // end: "a/.." becomes "/a/../" and "./a" becomes "/./a/".
        const std::string framed = "/" + std::string(path) + "/";
        EXPECT_EQ(framed.find("//"), std::string::npos);
        EXPECT_EQ(framed.find("/./"), std::string::npos);
        EXPECT_EQ(framed.find("/../"), std::string::npos);
    }
}

// The search itself, on small stores of every size: each entry is found, and
// every key between, before and after the entries is not.
TEST(AssetStore, SearchesStoresOfEverySize) {
    // Listed in ascending unsigned byte order, so the first entries of any count form a properly
    // sorted store. The entries made below point into these strings, which must therefore stay in
    // place.
    const std::vector<std::string> names = {"a", "a-b", "a.b", "a/b", "b", "ba", "c", "c/d/e", "x", "\x7f", "\xc3\xa9"};
    // Size 0 is included: it has nothing to find, and each key must miss.
    for (std::size_t size = 0; size <= names.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::vector<AssetEntry> entries;
        for (std::size_t i = 0; i < size; ++i) {
            entries.push_back({names[i], std::as_bytes(std::span(names[i]))});
        }
        for (std::size_t i = 0; i < size; ++i) {
            const auto found = find_asset(entries, names[i]);
            ASSERT_TRUE(found.has_value()) << names[i];
            EXPECT_EQ(found->data(), entries[i].bytes.data());
        }
        // These fall into the gaps as well as outside them: "a." lies between "a-b" and "a.b", and
        // "\x80" between "\x7f" and "\xc3\xa9".
        for (const std::string miss : {"", "0", "a-", "a.", "a/", "aa", "b-", "bb", "c/d", "y", "\x80", "\xff"}) {
            EXPECT_FALSE(find_asset(entries, miss).has_value()) << miss;
        }
    }
}

}  // namespace
}  // namespace vorpel::assets
