/*
 * Looks the variable up with getenv and returns a copy, so later environment changes do not alter
 * the result.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "text/utf8.hpp"

namespace vorpel::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace vorpel::platform
