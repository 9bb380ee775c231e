/*
 * Stores the window's bounds as four numbers in one member of the window state file and reads them
 * back. Reading is strict, since the file may hold anything: one unusable number discards all
 * four, and the caller falls back to its default size. An empty folder turns both directions off.
 */
#include "window/kept_bounds.hpp"

#include <cmath>
#include <string>

#include "embedder/window_state_file.hpp"

namespace vorpel::window {
namespace {

constexpr std::string_view BOUNDS_MEMBER = "bounds";
constexpr double FARTHEST = 1 << 20;  // further than any desktop reaches, in pixels

// Accepts low to FARTHEST inclusive, so the cast always fits an int. 800 passes and 800.5 does
// not; NaN fails the trunc comparison, and infinity the upper bound.
std::optional<int> whole_number(const json::Value& object, std::string_view name, double low) {
    const json::Value* value = object.member(name);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->as_number();
    if (number != std::trunc(number) || number < low || number > FARTHEST) return std::nullopt;
    return static_cast<int>(number);
}

std::filesystem::path state_file(const std::filesystem::path& state_folder) {
    return state_folder / embedder::WINDOW_STATE_FILE;
}

}  // namespace

std::optional<WindowBounds> read_kept_bounds(const std::filesystem::path& state_folder) {
    if (state_folder.empty()) return std::nullopt;
    const auto kept = embedder::read_window_state(state_file(state_folder), BOUNDS_MEMBER);
    if (!kept) return std::nullopt;
    // Positions may be negative, as on a monitor left of or above the primary one; sizes start at
    // the minimum, so a width of 199 is refused.
    const auto x = whole_number(*kept, "x", -FARTHEST);
    const auto y = whole_number(*kept, "y", -FARTHEST);
    const auto width = whole_number(*kept, "width", MIN_KEPT_WIDTH);
    const auto height = whole_number(*kept, "height", MIN_KEPT_HEIGHT);
    if (!x || !y || !width || !height) return std::nullopt;
    return WindowBounds{*x, *y, *width, *height};
}

void keep_bounds(const std::filesystem::path& state_folder, const WindowBounds& bounds) {
    if (state_folder.empty()) return;
    json::Object object;
    object.emplace("x", json::Value(static_cast<double>(bounds.x)));
    object.emplace("y", json::Value(static_cast<double>(bounds.y)));
    object.emplace("width", json::Value(static_cast<double>(bounds.width)));
    object.emplace("height", json::Value(static_cast<double>(bounds.height)));
    embedder::write_window_state(state_file(state_folder), BOUNDS_MEMBER, json::Value(std::move(object)));
}

}  // namespace vorpel::window
