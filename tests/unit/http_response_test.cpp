#include "discovery/http_response.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/target_list.hpp"

namespace vorpel {
namespace {

TEST(HttpResponse, SplitsAtFirstBlankLine) {
    struct Case {
        std::string response;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1]", std::pair{"HTTP/1.1 200 OK\r\nContent-Type: application/json", "[1]"}},
        {"HTTP/1.0 200\r\n\r\na\r\n\r\nb", std::pair{"HTTP/1.0 200", "a\r\n\r\nb"}},
        {"\r\n\r\n", std::pair{"", ""}},
        {"HTTP/1.0 200 OK\r\n\r\n", std::pair{"HTTP/1.0 200 OK", ""}},
        {"HTTP/1.0 200 OK\n\n[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const auto parts = split_http_response(c.response);
        ASSERT_EQ(parts.has_value(), c.parts.has_value());
        if (parts) {
            EXPECT_EQ(parts->head, c.parts->first);
            EXPECT_EQ(parts->body, c.parts->second);
        }
    }
}

TEST(HttpResponse, StatusLine) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"HTTP/1.1 200 OK\r\nA: b", "HTTP/1.1 200 OK", true},
        {"HTTP/1.0 200\nA: b", "HTTP/1.0 200", true},
        {"HTTP/1.1 404 Not Found\r\nA: 200", "HTTP/1.1 404 Not Found", false},
        {"HTTP/1.1 2000 Odd", "HTTP/1.1 2000 Odd", true},
        {"", "", false},
        {"x\r", "x\r", false},  // no line feed: the whole head, carriage return included
        {"\r\nA: b", "", false},
    };
    for (const auto& [head, line, ok] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(status_line_of(head), line);
        EXPECT_EQ(status_line_is_ok(status_line_of(head)), ok);
    }
}

TEST(HttpResponse, ContentLengthOnlyWhenExactlyOneValid) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 12", 12},
        {"HTTP/1.0 200 OK\r\ncontent-length:0\r\nX: y", 0},
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH: \t 7 ", 7},
        {"HTTP/1.0 200 OK\nContent-Length: 3\n", 3},
        {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 3", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1x", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: ", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999999", std::nullopt},
        {"Content-Length: 5", std::nullopt},  // the status line is not a header
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5", std::nullopt},
        {"HTTP/1.0 200 OK", std::nullopt},
    };
    for (const auto& [head, length] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(declared_content_length(head), length);
    }
}

TEST(TargetListRequest, ExactText) {
    EXPECT_EQ(target_list_request("localhost:9229", "/json"),
              "GET /json HTTP/1.0\r\nHost: localhost:9229\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace vorpel
