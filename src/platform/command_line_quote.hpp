#pragma once
// Joins an argument vector into a Windows command line that the Microsoft C
// runtime (and CommandLineToArgvW) splits back into the same vector. Portable,
// so that it is tested on every platform against split_command_line.

#include <string>
#include <vector>

namespace vorpel::platform {

// Element 0 is the program name: quoted when it holds a space or a tab (or is
// empty), otherwise as it is; it cannot hold a double quote. Every other
// argument is left as it is when it has no space, tab, line feed, vertical tab
// or double quote and is not empty, otherwise quoted with backslashes doubled
// before a quote and each quote escaped.
std::u16string quote_command_line(const std::vector<std::u16string>& arguments);

}  // namespace vorpel::platform
