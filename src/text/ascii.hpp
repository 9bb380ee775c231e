#pragma once
// ASCII case folding for the protocol texts the program compares: schemes,
// host names, header names. Other bytes are compared as they are.

#include <string>
#include <string_view>

namespace vorpel::text {

// `text` with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

bool equals_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

}  // namespace vorpel::text
