#pragma once
// Paths to and from the UTF-8 text the page speaks, without the throwing
// conversions of std::filesystem::path (a name the system gives need not be
// valid UTF-16 on Windows; a name from the page need not be valid UTF-8).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "embedder/network_resource.hpp"

namespace vorpel::embedder {

// How this system spells paths.
PathStyle native_path_style();

// The path as UTF-8; what cannot be read as text becomes U+FFFD on Windows
// and is passed as it is elsewhere.
std::string path_text(const std::filesystem::path& path);

// The path `text` names; nothing when `text` is not valid UTF-8.
std::optional<std::filesystem::path> path_from_text(std::string_view text);

}  // namespace vorpel::embedder
