#pragma once
// The window's bounds between runs, kept in window.json beside the zoom.

#include <filesystem>
#include <optional>

#include "window/window_shell.hpp"

namespace vorpel::window {

// The bounds kept under `state_folder`; nothing when none are kept or they
// cannot be a window (not whole numbers, smaller than MIN_KEPT_WIDTH x
// MIN_KEPT_HEIGHT, or beyond any screen).
std::optional<WindowBounds> read_kept_bounds(const std::filesystem::path& state_folder);

// Keeps `bounds` under `state_folder`, leaving the file's other members alone;
// a failure to write is ignored (the next change tries again).
void keep_bounds(const std::filesystem::path& state_folder, const WindowBounds& bounds);

inline constexpr int MIN_KEPT_WIDTH = 200;
inline constexpr int MIN_KEPT_HEIGHT = 150;

}  // namespace vorpel::window
