#include "window/page_origin.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace vorpel::window {
namespace {

// "scheme://authority" in lower case; nothing when the address has no "://"
// or its authority names a user (whose text could pass for our host).
std::optional<std::string> origin_part(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    // Browsers read a backslash in a web address as a slash.
    const auto end = address.find_first_of("/?#\\", separator + 3);
    const std::string_view origin = address.substr(0, end);
    if (origin.size() == separator + 3 || origin.find('@') != std::string_view::npos) return std::nullopt;
    std::string lowered(origin);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

}  // namespace

bool is_at_origin(std::string_view address, std::string_view origin) {
    const auto expected = origin_part(origin);
    return expected.has_value() && origin_part(address) == expected;
}

}  // namespace vorpel::window
