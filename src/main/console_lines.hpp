#pragma once
#include <array>
#include <string>
#include <string_view>

namespace vorpel::main {

// The three lines a successful discovery prints, each ending in a line feed.
std::array<std::string, 3> console_lines(std::string_view ws_target, std::string_view frontend_address);

}  // namespace vorpel::main
