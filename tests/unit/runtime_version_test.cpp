/*
 * Pins how a WebView2 runtime's version is read from its folder's path, written back as dotted
 * text and compared with the oldest usable one. Reading yields an optional, empty when the last
 * path part is not a version.
 */
#include "window/runtime_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vorpel::window {
namespace {

TEST(RuntimeVersionTest, ReadsTheVersionFromTheFoldersLastPart) {
    struct Case {
        std::string_view folder;
        std::optional<RuntimeVersion> version;
    };
    // Exactly four numbers joined by dots count: three, five, a suffix, a gap or a sign give
    // nothing. Both kinds of slash separate parts, and one at the end is skipped. 99999999999 does
    // not fit in 32 bits and is refused, not wrapped.
    const Case cases[] = {
        {R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)", RuntimeVersion{120, 0, 2210, 91}},
        {R"(C:\Users\ana\AppData\Local\Microsoft\EdgeWebView\Application\86.0.616.0\)", RuntimeVersion{86, 0, 616, 0}},
        {"Z:/tmp/runtime/131.0.2903.112", RuntimeVersion{131, 0, 2903, 112}},
        {"122.0.2365.46", RuntimeVersion{122, 0, 2365, 46}},
        {R"(C:\runtime\EBWebView)", std::nullopt},
        {R"(C:\runtime\120.0.2210)", std::nullopt},
        {R"(C:\runtime\120.0.2210.91.1)", std::nullopt},
        {R"(C:\runtime\120.0.2210.91 beta)", std::nullopt},
        {R"(C:\runtime\120..2210.91)", std::nullopt},
        {R"(C:\runtime\-1.0.0.0)", std::nullopt},
        {R"(C:\runtime\99999999999.0.0.0)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [folder, version] : cases) EXPECT_EQ(runtime_version_of_folder(folder), version) << folder;
}

TEST(RuntimeVersionTest, IsWrittenAsItsFolderNamesIt) {
    EXPECT_EQ(runtime_version_text({86, 0, 616, 0}), "86.0.616.0");
    EXPECT_EQ(runtime_version_text({131, 0, 2903, 112}), "131.0.2903.112");
}

TEST(RuntimeVersionTest, RuntimesBeforeTheOldestUsableAreNotUsed) {
    EXPECT_TRUE(is_usable_runtime({86, 0, 616, 0}));
    EXPECT_TRUE(is_usable_runtime({86, 0, 617, 0}));
    EXPECT_TRUE(is_usable_runtime({131, 0, 0, 0}));
    // Earlier numbers decide first: 615 is below 616, so the 99 after it does not help.
    EXPECT_FALSE(is_usable_runtime({86, 0, 615, 99}));
    EXPECT_FALSE(is_usable_runtime({85, 9, 9999, 0}));
}

}  // namespace
}  // namespace vorpel::window
