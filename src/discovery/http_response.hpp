#pragma once
// Taking apart the inspector's HTTP response: plain text searches over the
// head, and a reader that is fed the bytes as they arrive and says when the
// response is complete. Nothing here touches a socket.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "discovery/chunked_body.hpp"

namespace vorpel::discovery {

// Ends the head; the body follows it.
inline constexpr std::string_view HEAD_END = "\r\n\r\n";

// A peer that never stops sending must not exhaust memory.
inline constexpr std::size_t MAX_RESPONSE_SIZE = 16 * 1024 * 1024;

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
// header whose value is a decimal number no larger than MAX_RESPONSE_SIZE;
// nothing otherwise.
std::optional<std::size_t> declared_content_length(std::string_view head);

// Whether a Transfer-Encoding header names "chunked" as the last coding.
bool declares_chunked_body(std::string_view head);

// One response, fed as it arrives. The body ends where a single valid
// Content-Length says, after the last chunk and the trailers of a chunked body,
// or else at the end of the stream. Bytes after the end are ignored.
class HttpResponseReader {
public:
    // Takes the next bytes received. Returns true when nothing more needs to be
    // read: the response is complete, or it has passed MAX_RESPONSE_SIZE.
    bool feed(std::string_view bytes);

    // The body is complete: a reader may stop reading and call finish().
    bool complete() const { return complete_; }

    // No byte has arrived (a peer that closes at once refused the request).
    bool received_nothing() const { return raw_.empty(); }

    // The body, at completion or at the end of the stream, or the failure:
    // "inspector response exceeds 16 MiB", "stream did not contain valid UTF-8",
    // "malformed HTTP response from inspector", "malformed chunked body from inspector",
    // "inspector returned non-200: {status line}".
    base::Result<std::string> finish() const;

private:
    std::string raw_;  // the head with its end, and the body unless it is chunked
    std::size_t searched_ = 0;  // bytes already searched for the end of the head
    std::optional<std::size_t> body_start_;
    std::optional<std::size_t> expected_size_;  // of raw_, from the Content-Length
    std::optional<ChunkedBodyDecoder> chunked_;
    std::size_t chunked_received_ = 0;  // bytes the chunked decoder consumed
    bool complete_ = false;
    bool too_large_ = false;
};

}  // namespace vorpel::discovery
