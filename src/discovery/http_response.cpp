#include "discovery/http_response.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace vorpel::discovery {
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

// A length beyond the response bound can never be satisfied, so it is no valid
// length; refusing it early also keeps head + length from wrapping around.
std::optional<std::size_t> parse_length(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value > MAX_RESPONSE_SIZE) return std::nullopt;
    }
    return value;
}

// Calls `visit(value)` for every header line of `head` named `name`.
template <class Visit>
void for_each_header(std::string_view head, std::string_view name, Visit visit) {
    std::string_view rest = head.substr(std::min(head.size(), head.find('\n')));
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the line feed ending the previous line
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = rest.substr(std::min(rest.size(), end));
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), name)) {
            visit(trim_spaces(line.substr(colon + 1)));
        }
    }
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
    int count = 0;
    for_each_header(head, "content-length", [&](std::string_view value) {
        ++count;
        length = parse_length(value);
    });
    if (count != 1) return std::nullopt;  // more than one: not trusted
    return length;
}

bool declares_chunked_body(std::string_view head) {
    bool chunked = false;
    for_each_header(head, "transfer-encoding", [&](std::string_view value) {
        const auto comma = value.rfind(',');
        const std::string_view last = trim_spaces(comma == std::string_view::npos ? value : value.substr(comma + 1));
        chunked = equals_ignoring_ascii_case(last, "chunked");
    });
    return chunked;
}

bool HttpResponseReader::feed(std::string_view bytes) {
    if (complete_ || too_large_) return true;
    std::size_t received;
    if (chunked_) {
        chunked_received_ += chunked_->feed(bytes);
        complete_ = chunked_->state() != ChunkedBodyDecoder::State::reading;
        received = raw_.size() + chunked_received_;
    } else {
        raw_.append(bytes);
        if (!body_start_) {
            const auto end = std::string_view(raw_).find(HEAD_END, searched_ >= 3 ? searched_ - 3 : 0);
            searched_ = raw_.size();
            if (end != std::string_view::npos) {
                body_start_ = end + HEAD_END.size();
                const std::string_view head = std::string_view(raw_).substr(0, end);
                if (declares_chunked_body(head)) {
                    // From here the body goes to the decoder; the head stays.
                    chunked_.emplace();
                    const std::string rest = raw_.substr(*body_start_);
                    raw_.resize(*body_start_);
                    return feed(rest);
                }
                if (auto length = declared_content_length(head)) expected_size_ = *body_start_ + *length;
            }
        }
        if (expected_size_ && raw_.size() >= *expected_size_) {
            raw_.resize(*expected_size_);
            complete_ = true;
        }
        received = raw_.size();
    }
    // Checked after completion, so that bytes past a complete body do not count.
    if (received > MAX_RESPONSE_SIZE) too_large_ = true;
    return complete_ || too_large_;
}

base::Result<std::string> HttpResponseReader::finish() const {
    if (body_start_) {
        const std::string_view head = std::string_view(raw_).substr(0, *body_start_ - HEAD_END.size());
        if (!text::is_valid_utf8(head)) return base::fail("stream did not contain valid UTF-8");
        // A refusal is reported as what it is, whatever became of its body (cut
        // short, too large, not text): the status says more than the body could.
        const auto status_line = status_line_of(head);
        if (!status_line_is_ok(status_line)) return base::fail("inspector returned non-200: " + std::string(status_line));
    }
    if (too_large_) return base::fail("inspector response exceeds 16 MiB");
    if (!body_start_) {
        return base::fail(text::is_valid_utf8(raw_) ? "malformed HTTP response from inspector" : "stream did not contain valid UTF-8");
    }
    if (chunked_ && chunked_->state() != ChunkedBodyDecoder::State::done) {
        return base::fail("malformed chunked body from inspector");
    }
    const std::string_view body = chunked_ ? std::string_view(chunked_->body()) : std::string_view(raw_).substr(*body_start_);
    // Checked after decoding: a chunk may end inside a character.
    if (!text::is_valid_utf8(body)) return base::fail("stream did not contain valid UTF-8");
    return std::string(body);
}

}  // namespace vorpel::discovery
