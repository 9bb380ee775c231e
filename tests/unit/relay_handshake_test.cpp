/*
 * Checks that rewrite_handshake turns a client's request head into the one sent to the target, or
 * refuses it with a reason. The function gets the whole head as text, the rules (a path and the
 * allowed origins) and a destination (host and path), and answers with a variant of string or
 * Refused. One test compares rewritten heads byte for byte, the other runs a table of bad heads.
 * Reasons are compared as exact text, so rewording one breaks its case.
 */
#include "relay/handshake.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace vorpel::relay {
namespace {

const HandshakeRules RULES{"/0123456789ABCDEF0123456789ABCDEF", {"devtools://localhost", "http://devtools.localhost"}};
const HandshakeDestination DESTINATION{"127.0.0.1:9222", "/devtools/page/P1"};

// Each header line must bring its own line end: this adds only the one after the request line and
// the final one that makes the blank line. Cases can therefore break a single line without losing
// the end of the head.
std::string request(std::string_view line, std::string_view headers) {
    return std::string(line) + "\r\n" + std::string(headers) + "\r\n";
}

constexpr std::string_view GOOD_LINE = "GET /0123456789ABCDEF0123456789ABCDEF HTTP/1.1";
constexpr std::string_view GOOD_HEADERS =
    "Host: 127.0.0.1:40000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: devtools://localhost\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

TEST(RelayHandshake, AcceptedRequestGoesToTheTargetWithoutItsOrigin) {
    // The Host value is replaced where it stands and the Origin line is dropped; the other headers
    // keep their order and bytes.
    const auto rewritten = rewrite_handshake(request(GOOD_LINE, GOOD_HEADERS), RULES, DESTINATION);
    ASSERT_TRUE(std::holds_alternative<std::string>(rewritten));
    EXPECT_EQ(std::get<std::string>(rewritten),
              "GET /devtools/page/P1 HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // Header names in any case, WebView2's spelling of the origin, an upgrade among other tokens, no Host.
    const auto other = rewrite_handshake(
        request(GOOD_LINE, "upgrade: h2c, WebSocket\r\nORIGIN:  http://devtools.localhost \r\n"), RULES, DESTINATION);
    ASSERT_TRUE(std::holds_alternative<std::string>(other));
    // With no Host to replace, one is added after the last header. The upgrade line keeps its own
    // spelling, and the spaces around the origin do not stop it from matching.
    EXPECT_EQ(std::get<std::string>(other), "GET /devtools/page/P1 HTTP/1.1\r\nupgrade: h2c, WebSocket\r\nHost: 127.0.0.1:9222\r\n\r\n");
}

TEST(RelayHandshake, EverythingElseIsRefused) {
    struct Case {
        std::string head;
        std::string reason;
    };
    // The padding alone is as long as the limit, so the head exceeds it whatever the constant's
    // value; the other headers are good, which leaves length as the only ground for refusal.
    const std::string huge = request(GOOD_LINE, std::string(GOOD_HEADERS) + "X: " + std::string(HANDSHAKE_HEAD_LIMIT, 'a') + "\r\n");
    // Several heads have more than one fault, so the table also fixes which is reported: two Host
    // lines without origin or upgrade give "more than one host", and a malformed line wins over
    // the missing origin. A second Origin is refused even when it is an allowed one.
    const std::vector<Case> cases = {
        {request("GET /devtools/page/P1 HTTP/1.1", GOOD_HEADERS), "not the relay's path"},
        {request("GET /0123456789ABCDEF0123456789ABCDEF/ HTTP/1.1", GOOD_HEADERS), "not the relay's path"},
        {request("GET /0123456789abcdef0123456789abcdef HTTP/1.1", GOOD_HEADERS), "not the relay's path"},
        {request("POST /0123456789ABCDEF0123456789ABCDEF HTTP/1.1", GOOD_HEADERS), "not a GET request"},
        {request("GET /0123456789ABCDEF0123456789ABCDEF HTTP/1.0", GOOD_HEADERS), "not the relay's path"},
        {request(GOOD_LINE, "Upgrade: websocket\r\n"), "no origin"},
        {request(GOOD_LINE, "Upgrade: websocket\r\nOrigin: http://evil.example\r\n"), "origin not allowed"},
        {request(GOOD_LINE, "Upgrade: websocket\r\nOrigin: null\r\n"), "origin not allowed"},
        {request(GOOD_LINE, "Upgrade: websocket\r\nOrigin: devtools://localhost.evil\r\n"), "origin not allowed"},
        {request(GOOD_LINE, "Upgrade: websocket\r\nOrigin: http://evil.example\r\nOrigin: devtools://localhost\r\n"),
         "more than one origin"},
        {request(GOOD_LINE, "Origin: devtools://localhost\r\n"), "not a WebSocket upgrade"},
        {request(GOOD_LINE, "Upgrade: websocketx\r\nOrigin: devtools://localhost\r\n"), "not a WebSocket upgrade"},
        {request(GOOD_LINE, "Host: a\r\nHost: b\r\n"), "more than one host"},
        {request(GOOD_LINE, "no colon\r\n"), "malformed header line"},
        {request(GOOD_LINE, " folded: line\r\n"), "malformed header line"},
        {request(GOOD_LINE, ": nameless\r\n"), "malformed header line"},
        {request(GOOD_LINE, "X: a\nInjected: b\r\n"), "malformed header line"},
        {huge, "request head too long"},
        {std::string(GOOD_LINE) + "\r\n", "incomplete request head"},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters so that the oversized head does not fill the failure message.
        SCOPED_TRACE(c.head.substr(0, 120));
        const auto result = rewrite_handshake(c.head, RULES, DESTINATION);
        ASSERT_TRUE(std::holds_alternative<Refused>(result));
        EXPECT_EQ(std::get<Refused>(result).reason, c.reason);
    }
}

}  // namespace
}  // namespace vorpel::relay
