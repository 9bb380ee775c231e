#pragma once
// Files replaced whole: written beside their place under a name of their own,
// put on disk, then moved over it in one step, so a reader never sees half a
// file and the old file stays whole until the new one is there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_result.hpp"

namespace vorpel::embedder {

// Writes `content` to `path` (creating its folder); the description of the failure otherwise.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Creates a new, empty file beside `file` named "<file>.<8 random hex digits><suffix>",
// a name no other writer holds.
platform::PlatformResult<std::filesystem::path> create_unique_file(const std::filesystem::path& file,
                                                                   std::string_view suffix);

// Puts the data of `from` on disk and moves it over `to`.
std::optional<std::string> put_in_place(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace vorpel::embedder
