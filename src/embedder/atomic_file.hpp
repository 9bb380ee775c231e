#pragma once
// Small files replaced whole: written beside their place, then renamed over it,
// so a reader never sees half a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel::embedder {

// Writes `content` to `path` (creating its folder); the description of the failure otherwise.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Moves `from` over `to`, replacing a file already there.
std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace vorpel::embedder
