#pragma once
// Taking apart the inspector's HTTP response with plain text searches.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorpel {

// Ends the head; the body follows it.
inline constexpr std::string_view HEAD_END = "\r\n\r\n";

struct HttpResponseParts {
    std::string_view head;  // before the first "\r\n\r\n"
    std::string_view body;  // after it, to the end
};

// Nothing when the response holds no "\r\n\r\n".
std::optional<HttpResponseParts> split_http_response(std::string_view response);

// The head up to its first line feed, without the line feed and a carriage
// return just before it; the whole head when it has no line feed.
std::string_view status_line_of(std::string_view head);

// The test is only that "200" occurs somewhere in the line.
bool status_line_is_ok(std::string_view status_line);

// The body length the head declares, when it carries exactly one Content-Length
// header whose value is a decimal number; nothing otherwise.
std::optional<std::size_t> declared_content_length(std::string_view head);

}  // namespace vorpel
