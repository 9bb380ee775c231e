#pragma once
// Splits a Windows command line into its argument vector the way the Microsoft
// C runtime does. Portable, so that the rules are tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace vorpel::platform {

// Element 0 is the program name: it runs to the first space or tab outside
// double quotes, the quotes removed, backslashes taken literally. The other
// arguments are separated by spaces and tabs outside quotes; in them:
//   2n backslashes + '"'   -> n backslashes, and the quote toggles quoting
//   2n+1 backslashes + '"' -> n backslashes and a literal '"'
//   '""' inside quotes     -> a literal '"', quoting goes on
//   any other backslash    -> itself
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace vorpel::platform
