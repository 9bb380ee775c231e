#pragma once
// The user's own frontend, named in the environment instead of the embedded one.

#include <optional>
#include <string>

namespace vorpel::main {

inline constexpr char FRONTEND_PATTERN_VARIABLE[] = "VORPEL_INSPECTOR_FRONTEND";

// The frontend address pattern in VORPEL_INSPECTOR_FRONTEND, in which "{ws}"
// stands for the target; nothing when it is not set or not Unicode.
std::optional<std::string> frontend_pattern_from_environment();

}  // namespace vorpel::main
