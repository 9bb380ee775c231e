#include "discovery/http_response.hpp"

#include <algorithm>
#include <limits>

namespace vorpel {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::optional<std::size_t> parse_length(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<HttpResponseParts> split_http_response(std::string_view response) {
    const auto end = response.find(HEAD_END);
    if (end == std::string_view::npos) return std::nullopt;
    return HttpResponseParts{response.substr(0, end), response.substr(end + HEAD_END.size())};
}

std::string_view status_line_of(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.size() < head.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool status_line_is_ok(std::string_view status_line) { return status_line.find("200") != std::string_view::npos; }

std::optional<std::size_t> declared_content_length(std::string_view head) {
    std::optional<std::size_t> length;
    bool seen = false;
    std::string_view rest = head.substr(std::min(head.size(), head.find('\n')));
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the line feed ending the previous line
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = rest.substr(std::min(rest.size(), end));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
            continue;
        }
        if (seen) return std::nullopt;  // more than one: not trusted
        seen = true;
        length = parse_length(trim_spaces(line.substr(colon + 1)));
    }
    return length;
}

}  // namespace vorpel
