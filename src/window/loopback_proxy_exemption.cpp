/*
 * Splits the list at its commas into trimmed, lower-case entries and adds each loopback host that
 * equals none of them to the end of the text.
 */
#include "window/loopback_proxy_exemption.hpp"

#include <array>
#include <vector>

#include "text/ascii.hpp"

namespace vorpel::window {
namespace {

constexpr std::array<std::string_view, 3> LOOPBACK_HOSTS = {"127.0.0.1", "localhost", "::1"};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string with_loopback_exempt(std::string_view no_proxy) {
    std::vector<std::string> listed;
    for (std::string_view rest = no_proxy; !rest.empty();) {
        const auto comma = rest.find(',');
        listed.push_back(text::ascii_lower(trimmed(rest.substr(0, comma))));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    for (const auto& entry : listed) {
        // The list exempts every host already, so it goes back exactly as it came, untrimmed.
        if (entry == "*") return std::string(no_proxy);
    }
    std::string result(trimmed(no_proxy));
    for (const std::string_view host : LOOPBACK_HOSTS) {
        bool named = false;
        for (const auto& entry : listed) named = named || entry == host;
        if (named) continue;
        // An empty list gets no leading comma, and "a.org," no second one.
        if (!result.empty() && !result.ends_with(',')) result += ',';
        result += host;
    }
    return result;
}

}  // namespace vorpel::window
