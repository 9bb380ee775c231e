/*
 * Converts between paths and UTF-8 text, with the branch for the platform's path characters picked
 * at compile time.
 */
#include "embedder/path_text.hpp"

#include <type_traits>

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace vorpel::embedder {
namespace {

constexpr bool WIDE_PATHS = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

}  // namespace

PathStyle native_path_style() {
    return std::filesystem::path::preferred_separator == '\\' ? PathStyle::windows : PathStyle::posix;
}

std::string path_text(const std::filesystem::path& path) {
    // Outside a template the branch not taken is still compiled, so both build their strings from
    // iterator pairs, which accept either character type.
    if constexpr (WIDE_PATHS) {
        const auto& wide = path.native();
        return text::utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
    } else {
        const auto& native = path.native();
        return std::string(native.begin(), native.end());
    }
}

std::optional<std::filesystem::path> path_from_text(std::string_view text) {
    // Checked before the split, so neither branch is handed malformed text to convert.
    if (!text::is_valid_utf8(text)) return std::nullopt;
    if constexpr (WIDE_PATHS) {
        const std::u16string units = text::utf8_to_utf16(text);
        return std::filesystem::path(std::filesystem::path::string_type(units.begin(), units.end()));
    } else {
        return std::filesystem::path(std::filesystem::path::string_type(text.begin(), text.end()));
    }
}

}  // namespace vorpel::embedder
