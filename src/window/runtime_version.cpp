/*
 * Reads a runtime's version from its folder's name, strictly, and writes and compares such
 * versions.
 */
#include "window/runtime_version.hpp"

#include <charconv>

namespace vorpel::window {

std::optional<RuntimeVersion> runtime_version_of_folder(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    const auto separator = folder.find_last_of("\\/");
    std::string_view name = separator == std::string_view::npos ? folder : folder.substr(separator + 1);
    RuntimeVersion version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
        const auto end = name.data() + name.size();
        // For an unsigned number from_chars takes neither sign nor leading space, and reports an
        // error for a value too large.
        const auto [next, error] = std::from_chars(name.data(), end, version[i]);
        if (error != std::errc() || next == name.data()) return std::nullopt;
        name.remove_prefix(static_cast<std::size_t>(next - name.data()));
        // A dot must follow each number but the last, so "120.0.2210" fails after its third.
        if (i + 1 < version.size()) {
            if (!name.starts_with('.')) return std::nullopt;
            name.remove_prefix(1);
        }
    }
    // Anything after the fourth number, such as a fifth part, refuses the name.
    if (!name.empty()) return std::nullopt;
    return version;
}

std::string runtime_version_text(const RuntimeVersion& version) {
    std::string text;
    for (const unsigned part : version) text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

bool is_usable_runtime(const RuntimeVersion& version) { return version >= OLDEST_USABLE_RUNTIME; }

}  // namespace vorpel::window
