/*
 * Finds the end of a request head and turns an accepted head into the one for the target.
 * rewrite_handshake checks size, ending and request line first, then goes through the header lines
 * once, copying them while it notes the origin and the upgrade. Those two are judged after the
 * last line, so a refusal there drops a request that is already built.
 */
#include "relay/handshake.hpp"

#include <optional>

#include "text/ascii.hpp"

namespace vorpel::relay {
namespace {

constexpr std::string_view LINE_END = "\r\n";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// In "h2c, websocket" the second entry matches once its space is trimmed; the last entry has no
// comma and is taken whole.
bool holds_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (text::equals_ignoring_case(trimmed(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::size_t request_head_end(std::string_view received) {
    // For "GET / HTTP/1.1\r\n\r\n" the find gives 14 and the result is 18, so the head includes
    // the blank line.
    const auto blank = received.find("\r\n\r\n");
    return blank == std::string_view::npos ? std::string_view::npos : blank + 4;
}

std::variant<std::string, Refused> rewrite_handshake(std::string_view head, const HandshakeRules& rules,
                                                      const HandshakeDestination& destination) {
    if (head.size() > HANDSHAKE_HEAD_LIMIT) return Refused{"request head too long"};
    if (!head.ends_with("\r\n\r\n")) return Refused{"incomplete request head"};
    head.remove_suffix(2);  // each line, the last one included, now ends in CRLF

    const auto first_end = head.find(LINE_END);
    const std::string_view request_line = head.substr(0, first_end);
    const std::string expected_line = "GET " + rules.path + " HTTP/1.1";
    if (request_line != expected_line) {
        return Refused{request_line.starts_with("GET ") ? "not the relay's path" : "not a GET request"};
    }

    std::string request = "GET " + destination.path + " HTTP/1.1\r\n";
    std::optional<std::string_view> origin;
    bool upgrade = false;
    bool host_written = false;
    for (std::string_view rest = head.substr(first_end + LINE_END.size()); !rest.empty();) {
        // This find succeeds because the head still ends in CRLF; a miss would make end + 2 wrap
        // around to 1.
        const auto end = rest.find(LINE_END);
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + LINE_END.size());
        // An empty line has no colon, and that is tested first, so line.front() is not reached on
        // an empty view.
        const auto colon = line.find(':');
        // A folded line, a bare CR or LF, a nameless field: nothing the frontend sends, so nothing to guess about.
        if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t' ||
            line.find_first_of("\r\n") != std::string_view::npos) {
            return Refused{"malformed header line"};
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (text::equals_ignoring_case(name, "origin")) {
            if (origin) return Refused{"more than one origin"};
            origin = value;
            continue;
        }
        if (text::equals_ignoring_case(name, "host")) {
            if (host_written) return Refused{"more than one host"};
            // Written where the client's Host stood, which keeps the header order; a request
            // without one gets it after the last header.
            request.append("Host: ").append(destination.authority).append(LINE_END);
            host_written = true;
            continue;
        }
        if (text::equals_ignoring_case(name, "upgrade") && holds_token(value, "websocket")) upgrade = true;
        request.append(line).append(LINE_END);
    }
    if (!upgrade) return Refused{"not a WebSocket upgrade"};
    if (!origin) return Refused{"no origin"};
    bool allowed = false;
    // Compared byte for byte, case included; with an empty list no origin passes.
    for (const auto& candidate : rules.allowed_origins) allowed = allowed || *origin == candidate;
    if (!allowed) return Refused{"origin not allowed"};
    if (!host_written) request.append("Host: ").append(destination.authority).append(LINE_END);
    // This last CRLF is the blank line that ends the head; the copied lines bring only their own
    // line ends.
    return request.append(LINE_END);
}

}  // namespace vorpel::relay
