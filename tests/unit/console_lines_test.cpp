// The lines a discovery prints: exactly the fixed texts for an ordinary
// target, and one line each, free of terminal controls, whatever the endpoint sent.

#include "main/console_lines.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vorpel::main {
namespace {

// Each row feeds one target and one frontend address through console_lines and compares whole
// strings, so the only raw line feed allowed in a line is the one that ends it.
TEST(ConsoleLines, OrdinaryTargetsAsTheyReadAndEndpointTextEscaped) {
    struct Case {
        const char* name;
        std::string ws_target;
        std::string frontend_address;
        std::string ws_line;
        std::string devtools_line;
    };
    const std::vector<Case> cases = {
        {"node", "127.0.0.1:9229/0f2c", "devtools://localhost/js_app.html?ws=127.0.0.1:9229/0f2c&experiments=true&v8only=true",
         "vorpel_inspector: ws target  = 127.0.0.1:9229/0f2c\n",
         "vorpel_inspector: devtools   = devtools://localhost/js_app.html?ws=127.0.0.1:9229/0f2c&experiments=true&v8only=true\n"},
        {"non-ASCII stays", "h\u00f4te:1/caf\u00e9", "x?ws=h\u00f4te:1/caf\u00e9", "vorpel_inspector: ws target  = h\u00f4te:1/caf\u00e9\n",
         "vorpel_inspector: devtools   = x?ws=h\u00f4te:1/caf\u00e9\n"},
        {"a line feed forging a devtools line",
         "127.0.0.1:1/x\nvorpel_inspector: devtools   = https://evil.example/",
         "p?ws=127.0.0.1:1/x\nvorpel_inspector: devtools   = https://evil.example/",
         "vorpel_inspector: ws target  = 127.0.0.1:1/x\\nvorpel_inspector: devtools   = https://evil.example/\n",
         "vorpel_inspector: devtools   = p?ws=127.0.0.1:1/x\\nvorpel_inspector: devtools   = https://evil.example/\n"},
        {"terminal controls", "h:1/\x1b]0;title\x07\x1b[2J\r\u0085\u2028\\", "p",
         "vorpel_inspector: ws target  = h:1/\\x1B]0;title\\x07\\x1B[2J\\r\\u0085\\u2028\\\\\n",
         "vorpel_inspector: devtools   = p\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is indexed in print order: target, devtools address, then the note about the
        // frontend.
        const auto lines = console_lines(c.ws_target, c.frontend_address);
        EXPECT_EQ(lines[0], c.ws_line);
        EXPECT_EQ(lines[1], c.devtools_line);
        // The last line takes nothing from the endpoint, so it is the same for every row.
        EXPECT_EQ(lines[2], "vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)\n");
    }
}

}  // namespace
}  // namespace vorpel::main
