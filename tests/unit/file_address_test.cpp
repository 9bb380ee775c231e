// file:// addresses the page asks the embedder to read, as each system would
// open them: what names a path, what is refused, and what is not ours; and
// how what is read is cut into pieces the page decodes one by one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedder/network_resource.hpp"
#include "embedder/path_text.hpp"

namespace vorpel::embedder {
namespace {

using Kind = FileAddress::Kind;

struct Case {
    const char* address;
    Kind posix;
    std::string posix_path;
    Kind windows;
    std::string windows_path;
};

TEST(FileAddressTest, NamesAPathOnlyWhereTheSystemWouldReadTheSameFile) {
    const std::vector<Case> cases = {
        {"file:///tmp/app.js.map", Kind::path, "/tmp/app.js.map", Kind::refused, ""},
        {"FILE://localhost/tmp/a%20b.map?x#y", Kind::path, "/tmp/a b.map", Kind::refused, ""},
        {"file:///C:/dir/app.js.map", Kind::path, "/C:/dir/app.js.map", Kind::path, "C:/dir/app.js.map"},
        {"file:///c:%5Cdir%5Capp.js.map", Kind::refused, "", Kind::refused, ""},
        {"file:///C:\\dir\\app.map", Kind::path, "/C:\\dir\\app.map", Kind::path, "C:\\dir\\app.map"},
        {"file:///%C3%A9t%C3%A9/x.map", Kind::path, "/\u00e9t\u00e9/x.map", Kind::refused, ""},
        // A share on another host: the system would open a network connection to it.
        {"file:///%5C%5Chost%5Cshare%5Cx.map", Kind::refused, "", Kind::refused, ""},
        {"file:////host/share/x.map", Kind::path, "//host/share/x.map", Kind::refused, ""},
        {"file:///\\\\host\\share\\x.map", Kind::path, "/\\\\host\\share\\x.map", Kind::refused, ""},
        {"file://host/share/x.map", Kind::other, "", Kind::other, ""},
        // Encoded separators and NUL change what the name means.
        {"file:///tmp/a%2Fb", Kind::refused, "", Kind::refused, ""},
        {"file:///C:/a%2fb", Kind::refused, "", Kind::refused, ""},
        {"file:///tmp/a%00.map", Kind::refused, "", Kind::refused, ""},
        // Not text: no path can be made of it.
        {"file:///tmp/%FF.map", Kind::refused, "", Kind::refused, ""},
        {"file:///C:/%C0%AF", Kind::refused, "", Kind::refused, ""},
        {"file:///tmp/%4", Kind::refused, "", Kind::refused, ""},
        // Drive-relative and device forms.
        {"file:///C:", Kind::path, "/C:", Kind::refused, ""},
        {"file:///C:x.map", Kind::path, "/C:x.map", Kind::refused, ""},
        {"file:///1:/x", Kind::path, "/1:/x", Kind::refused, ""},
        {"file:///%5C%5C%3F%5CC:%5Cx", Kind::refused, "", Kind::refused, ""},
        // Not file addresses at all.
        {"file:", Kind::other, "", Kind::other, ""},
        {"file://", Kind::other, "", Kind::other, ""},
        {"http://localhost/tmp/x", Kind::other, "", Kind::other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const FileAddress posix = parse_file_address(c.address, PathStyle::posix);
        EXPECT_EQ(posix.kind, c.posix);
        EXPECT_EQ(posix.path, c.posix_path);
        const FileAddress windows = parse_file_address(c.address, PathStyle::windows);
        EXPECT_EQ(windows.kind, c.windows);
        EXPECT_EQ(windows.path, c.windows_path);
    }
}

TEST(FileAddressTest, PathsGoToAndFromTextWithoutThrowing) {
    for (const std::string text : {"/tmp/x.map", "C:/Users/\u00e9/\U0001F600.map", ""}) {
        const auto path = path_from_text(text);
        ASSERT_TRUE(path.has_value()) << text;
        EXPECT_EQ(path_text(*path), text);
    }
    EXPECT_EQ(path_from_text("/tmp/\xff.map"), std::nullopt);
    EXPECT_EQ(path_from_text("/tmp/\xed\xa0\x80.map"), std::nullopt);  // an encoded surrogate
}

TEST(StreamPiecesTest, ACharacterSplitBetweenTwoReadsComesWholeAlsoAfterBytesThatAreNotText) {
    struct Case {
        const char* name;
        std::vector<std::string> feeds;
        std::string expected;  // the pieces, "t:" text or "b:" base64, one a line
    };
    const std::vector<Case> cases = {
        {"split after text", {"caf\xc3", "\xa9!"}, "t:caf\nt:\xc3\xa9!\n"},
        {"split after an invalid byte", {"\xff\xc3", "\xa9!"}, "b:/w==\nt:\xc3\xa9!\n"},
        {"a four-byte character in three reads after an invalid byte", {"\xfe\xf0\x9f", "\x98", "\x80"},
         "b:/g==\nt:\xf0\x9f\x98\x80\n"},
        {"cut short at the end", {"ok\xe2\x82"}, "t:ok\nb:4oI=\n"},
        {"NUL bytes go as base64", {std::string(30, '\0')}, "b:" + std::string(40, 'A') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written;
        StreamPieces pieces([&](std::string_view piece, bool base64) {
            written += (base64 ? "b:" : "t:") + std::string(piece) + "\n";
        });
        for (const std::string& feed : c.feeds) pieces.feed(feed);
        pieces.end();
        EXPECT_EQ(written, c.expected);
    }
}

}  // namespace
}  // namespace vorpel::embedder
