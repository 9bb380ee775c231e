/*
 * Escapes the preload's path and puts it after the user's options in one string.
 */
#include "launch/node_options.hpp"

namespace vorpel::launch {

std::string node_options_with_preload(const std::optional<std::string>& user_options,
                                      const std::filesystem::path& preload) {
    std::string quoted = "\"";
    for (const char c : preload.string()) {
        // The path C:\a\p.js is written as "C:\\a\\p.js".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string options = user_options.value_or("");
    // Unset and empty options both give a string without a leading space.
    if (!options.empty()) options += ' ';
    return options + "--require " + quoted;
}

}  // namespace vorpel::launch
