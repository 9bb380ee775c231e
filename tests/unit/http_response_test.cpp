/*
 * Covers reading an inspector's HTTP answer, from small functions on the head up to the reader
 * that uses a whole response, and the text of the request. HttpResponseReader is fed pieces until
 * feed() returns true or the stream ends, then finish() gives the body or an error.
 * ChunkedBodyDecoder works the same way for a chunked body alone. Both must give the same result
 * however the bytes are cut, so their cases run through ways_to_split.
 */
#include "discovery/http_response.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/target_list.hpp"

namespace vorpel::discovery {
namespace {

TEST(HttpResponse, SplitsAtFirstBlankLine) {
    struct Case {
        std::string response;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    // The blank line belongs to neither part. Only the first one splits, so a later one stays in
    // the body, and two bare line feeds are not accepted as a blank line.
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
        // Stops here when only one side has parts; the checks below read both.
        ASSERT_EQ(parts.has_value(), c.parts.has_value());
        if (parts) {
            EXPECT_EQ(parts->head, c.parts->first);
            EXPECT_EQ(parts->body, c.parts->second);
        }
    }
}

TEST(HttpResponse, StatusLine) {
    // The line ends at the first line feed, and a carriage return just before it is dropped. A 200
    // in a later header does not make a 404 good.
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
    // Header names match in any case and blanks around the number are ignored. Two lengths give
    // none even when they agree, and a sign or trailing letters make the value invalid.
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
        // A length beyond the 16 MiB bound is no valid length (it used to wrap head + length).
        {"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551615", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 16777217", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 16777216", 16777216},
        {"Content-Length: 5", std::nullopt},  // the status line is not a header
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5", std::nullopt},
        {"HTTP/1.0 200 OK", std::nullopt},
    };
    for (const auto& [head, length] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(declared_content_length(head), length);
    }
}

TEST(HttpResponse, ChunkedTransferEncoding) {
    // Only the last coding in the list counts: "gzip, chunked" is chunked, "chunked, gzip" is not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", true},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding:CHUNKED \r\nX: y", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity", false},
        {"HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked", false},
        {"Transfer-Encoding: chunked", false},  // the status line is not a header
        {"HTTP/1.1 200 OK", false},
    };
    for (const auto& [head, chunked] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(declares_chunked_body(head), chunked);
    }
}

// Every case is fed whole, byte by byte, and in pieces of 3, which must agree.
std::vector<std::vector<std::string>> ways_to_split(const std::string& text) {
    // Slot 0 is the whole text as one piece, slot 1 single bytes, slot 2 threes. For an empty text
    // slot 0 still holds one empty piece, while the others hold none, so nothing is fed at all.
    std::vector<std::vector<std::string>> ways{{text}, {}, {}};
    for (std::size_t i = 0; i < text.size(); ++i) ways[1].push_back(text.substr(i, 1));
    // substr stops at the end of the text, so the last piece may be shorter than 3.
    for (std::size_t i = 0; i < text.size(); i += 3) ways[2].push_back(text.substr(i, 3));
    return ways;
}

TEST(ChunkedBody, Decoding) {
    struct Case {
        std::string body;
        ChunkedBodyDecoder::State state;
        std::string decoded;
        std::size_t used;  // bytes consumed when fed whole
    };
    using enum ChunkedBodyDecoder::State;
    const std::vector<Case> cases = {
        {"2\r\n[]\r\n0\r\n\r\n", done, "[]", 12},
        {"3\r\n[1,\r\nA\r\n2,3,4,5,6]\r\n0\r\n\r\n", done, "[1,2,3,4,5,6]", 28},
        {"1;name=value;x\r\na\r\n0;last\r\n\r\n", done, "a", 29},    // extensions skipped
        {"1 ;x\r\na\r\n0\r\n\r\n", done, "a", 14},                    // white space before an extension
        {"1\r\na\r\n0\r\nTrailer: x\r\nMore: y\r\n\r\n", done, "a", 32},  // trailers skipped
        {"1\na\n0\n\n", done, "a", 7},                                // bare line feeds
        {"2\r\n[]\r\n0\r\n\r\nextra", done, "[]", 12},                // bytes after the end are not used
        {"0\r\n\r\n", done, "", 5},
        {"2\r\n\r\n\r\n0\r\n\r\n", done, "\r\n", 12},                 // chunk data is not searched
        {"2\r\n[]\r\n", reading, "[]", 7},
        {"2\r\n[", reading, "[", 4},
        {"0\r\nTrailer: x\r\n", reading, "", 15},
        {"", reading, "", 0},
        {"x\r\n", malformed, "", 1},
        {"\r\n", malformed, "", 1},
        {";x\r\n", malformed, "", 1},
        {"-1\r\n", malformed, "", 1},
        {"2x\r\n", malformed, "", 2},
        {"2\rx", malformed, "", 3},
        {"2\r\n[]x", malformed, "[]", 6},     // data longer than its size
        {"2\r\n[]\rx", malformed, "[]", 7},
        {"0\r\n\rx", malformed, "", 5},
        {"1000001\r\n", malformed, "", 7},    // larger than a whole response may be
        {"ffffffffffffffffffff\r\n", malformed, "", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.body));
        for (const auto& pieces : ways_to_split(c.body)) {
            ChunkedBodyDecoder decoder;
            std::size_t used = 0;
            for (const auto& piece : pieces) {
                // Once done or malformed, the decoder gets no more, as a real caller would stop
                // there. This keeps the count equal across the ways: with "extra" at the end,
                // single bytes stop after 12 too.
                if (decoder.state() != reading) break;
                used += decoder.feed(piece);
            }
            EXPECT_EQ(decoder.state(), c.state);
            // Data decoded before an error stays in the body: "2\r\n[]x" is malformed but still
            // holds "[]".
            EXPECT_EQ(decoder.body(), c.decoded);
            EXPECT_EQ(used, c.used);
        }
    }
}

// One response as it arrives, with what the reader must report about it before and after finish().
struct ReaderCase {
    std::string received;       // everything the peer sent before closing or going quiet
    bool complete;              // known complete without the end of the stream
    std::string body_or_error;  // what finish() gives
};

TEST(HttpResponseReader, BodiesAndFailures) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Chunked coding wins over a Content-Length: the case that declares 3 gives the two bytes
    // "[]". A chunked body must reach its end, whereas a body shorter than its Content-Length is
    // accepted when the stream ends. Errors have an order too: a status other than 200 is reported
    // before a broken or non-UTF-8 body, and bytes that are not UTF-8 are reported before a
    // missing blank line.
    const std::vector<ReaderCase> cases = {
        {ok + "Content-Length: 2\r\n\r\n[]", true, "[]"},
        {ok + "Content-Length: 2\r\n\r\n[]\r\nleftover", true, "[]"},
        {ok + "Content-Length: 4\r\n\r\n[]", false, "[]"},  // short: the end of the stream ends it
        {ok + "\r\n[]\r\n\r\n", false, "[]\r\n\r\n"},
        {ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n[]x", false, "[]x"},
        // Overflowing lengths are no lengths: the body runs to the end of the stream.
        {ok + "Content-Length: 18446744073709551615\r\n\r\n[]", false, "[]"},
        {ok + "Content-Length: 18446744073709551614\r\n\r\n[]", false, "[]"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n", true, "[]"},
        {ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n1\r\n[\r\n1\r\n]\r\n0\r\n\r\nx", true, "[]"},
        // A character split between two chunks is whole once decoded.
        {ok + "Transfer-Encoding: chunked\r\n\r\n3\r\n[\"\xc3\r\n3\r\n\xa9\"]\r\n0\r\n\r\n", true, "[\"\xc3\xa9\"]"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n", false, "malformed chunked body from inspector"},
        {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", true, "malformed chunked body from inspector"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n", false, "malformed chunked body from inspector"},
        {"HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true,
         "inspector returned non-200: HTTP/1.1 404 Not Found"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true, "inspector returned non-200: HTTP/1.1 404 Not Found"},
        // A refusal is reported as one whatever became of its body.
        {"HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n[", false,
         "inspector returned non-200: HTTP/1.1 503 Service Unavailable"},
        {"HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, "inspector returned non-200: HTTP/1.1 503 Busy"},
        {"HTTP/1.0 404 Not Found\r\n\r\n\xff", false, "inspector returned non-200: HTTP/1.0 404 Not Found"},
        {"HTTP/1.0 200 OK\n\n[]", false, "malformed HTTP response from inspector"},
        {"", false, "malformed HTTP response from inspector"},
        {"HTTP/1.0 200 OK\r\n\r\n[\"\xff\"]", false, "stream did not contain valid UTF-8"},
        {"HTTP/1.0 2\xc3" "00 OK\r\n\r\n[]", false, "stream did not contain valid UTF-8"},
        {"HTTP/1.0 200 \xff", false, "stream did not contain valid UTF-8"},
        {"\r\n\r\n[]", false, "inspector returned non-200: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.received));
        for (const auto& pieces : ways_to_split(c.received)) {
            HttpResponseReader reader;
            bool stopped = false;
            for (const auto& piece : pieces) {
                if (stopped) break;
                // True means that the reader needs no more bytes, either because the response is
                // whole or because it can no longer become valid.
                stopped = reader.feed(piece);
            }
            // What feed() last returned and what complete() says must agree. Broken chunk data
            // counts as complete, since more bytes could not repair it.
            EXPECT_EQ(stopped, c.complete);
            EXPECT_EQ(reader.complete(), c.complete);
            EXPECT_EQ(reader.received_nothing(), c.received.empty());
            const auto body = reader.finish();
            // The error text is the first entry of the chain; the size check below makes sure that
            // nothing has been wrapped around it.
            EXPECT_EQ(body ? *body : body.error().chain().front(), c.body_or_error);
            if (!body) {
                EXPECT_EQ(body.error().chain().size(), 1u);
            }
        }
    }
}

TEST(HttpResponseReader, SizeBound) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: ";
    // Returns whether feed() asked to stop, with the size of the body as text or the error message
    // in its place.
    const auto fed_in_one_piece = [](const std::string& response) {
        HttpResponseReader reader;
        const bool stopped = reader.feed(response);
        auto body = reader.finish();
        return std::pair{stopped, body ? std::to_string(body->size()) : body.error().chain().front()};
    };
    // A complete response under the bound passes even when the last read carries more past it.
    const std::string body(MAX_RESPONSE_SIZE - 100, 'x');
    // The head takes 45 bytes and the body is 100 short of the bound, so the response ends 55
    // bytes below it. The 200 extra bytes carry the piece 145 past the bound, yet they do not
    // belong to the response.
    const std::string response = head + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(fed_in_one_piece(response + std::string(200, 'y')), std::pair(true, std::to_string(body.size())));
    // Without a length, or past the bound, the response is refused as soon as it passes the bound.
    const std::string unbounded = "HTTP/1.0 200 OK\r\n\r\n" + std::string(MAX_RESPONSE_SIZE, 'x');
    EXPECT_EQ(fed_in_one_piece(unbounded), std::pair(true, std::string("inspector response exceeds 16 MiB")));
    // The chunk size 1000000 is hexadecimal for 16 MiB, the largest that the decoder takes. The
    // size itself is therefore valid, and it is the head on top of it that takes the response over
    // the bound.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n" +
                                std::string(MAX_RESPONSE_SIZE, 'x');
    EXPECT_EQ(fed_in_one_piece(chunked), std::pair(true, std::string("inspector response exceeds 16 MiB")));
    // The status is already known when the flood passes the bound, so the refusal is reported and
    // not the size.
    const std::string refused_flood = "HTTP/1.0 503 Busy\r\n\r\n" + std::string(MAX_RESPONSE_SIZE, 'x');
    EXPECT_EQ(fed_in_one_piece(refused_flood), std::pair(true, std::string("inspector returned non-200: HTTP/1.0 503 Busy")));
    HttpResponseReader reader;  // bytes after the stop change nothing
    EXPECT_TRUE(reader.feed(unbounded));
    EXPECT_TRUE(reader.feed("more"));
    // The second piece must neither clear the stop nor replace the first error.
    EXPECT_EQ(reader.finish().error().chain().front(), "inspector response exceeds 16 MiB");
}

TEST(TargetListRequest, ExactText) {
    // The host goes into the Host header exactly as given, with its port and any brackets. Both
    // versions ask for the connection to be closed, so a body without a length ends with the
    // stream.
    EXPECT_EQ(target_list_request("localhost:9229", "/json"),
              "GET /json HTTP/1.0\r\nHost: localhost:9229\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    // HTTP/1.0 is the default when no version is passed.
    EXPECT_EQ(target_list_request("localhost:9229", "/json", HttpVersion::http_1_0),
              target_list_request("localhost:9229", "/json"));
    EXPECT_EQ(target_list_request("[::1]:9222", "/json/list", HttpVersion::http_1_1),
              "GET /json/list HTTP/1.1\r\nHost: [::1]:9222\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace vorpel::discovery
