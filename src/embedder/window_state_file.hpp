#pragma once
// window.json: what the window keeps between runs (the zoom, the window's
// bounds). Several owners write members of the one file; each write reads the
// file first and replaces only its own member, so no writer loses another's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace vorpel::embedder {

// The file's name in the per-user state folder.
inline constexpr std::string_view WINDOW_STATE_FILE = "window.json";

// The member `name` of the file's object; nothing when the file is missing,
// unreadable, not a JSON object, or has no such member.
std::optional<json::Value> read_window_state(const std::filesystem::path& file, std::string_view name);

// Sets the member `name` to `value`, keeping the other members; a file that
// is not a JSON object is replaced. The description of the failure otherwise.
std::optional<std::string> write_window_state(const std::filesystem::path& file, std::string_view name,
                                              json::Value value);

}  // namespace vorpel::embedder
