/*
 * Sends requests for frontend addresses through serve_frontend_request and checks the answer
 * against the asset store. serve() makes the request and records the response, and expect_served
 * and expect_not_found judge it, so the tests themselves are mostly tables of addresses. The path
 * decides the answer; method, headers and body do not. Content types are tested once through whole
 * requests and once directly on content_type_for, where paths need not exist in the store.
 */
#include "assets/frontend_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_store.hpp"

namespace vorpel::assets {
namespace {

// Counts the callback's runs as well as keeping its response, so that an answer never given and
// one given twice both fail the check for exactly one call.
struct Answer {
    int calls = 0;
    SchemeResponse response;
};

// Serves one request with no headers or body and returns what was answered.
Answer serve(std::string uri, std::string method = "GET") {
    Answer answer;
    SchemeRequest request;
    request.method = std::move(method);
    request.uri = std::move(uri);
    // The callback holds a reference to a local variable, so it has to run before serve() returns.
    // A count of 1 in the result shows that it did.
    serve_frontend_request("webview-1", std::move(request), [&answer](SchemeResponse response) {
        ++answer.calls;
        answer.response = std::move(response);
    });
    return answer;
}

// Copies the bytes into a string so that a body can be compared with text.
std::string text_of(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A 200 whose body is the store's own bytes for `asset`.
void expect_served(const Answer& answer, std::string_view asset, std::string_view content_type) {
    // A failed ASSERT returns from this helper only; the loop that called it goes on with the next
    // address.
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.response.status, 200);
    // Must be an ASSERT: the next lines index the first header, which would be out of range in an
    // empty list.
    ASSERT_EQ(answer.response.headers.size(), 1u);
    EXPECT_EQ(answer.response.headers[0].first, "content-type");
    EXPECT_EQ(answer.response.headers[0].second, content_type);
    const auto bytes = find_asset(asset);
    ASSERT_TRUE(bytes.has_value()) << asset << " is not in the store";
    // Compares addresses, not contents: a copy with equal bytes would fail. The size check that
    // follows makes sure the body is the whole asset.
    EXPECT_EQ(answer.response.body.data(), bytes->data()) << "the body must point into the store";
    EXPECT_EQ(answer.response.body.size(), bytes->size());
}

// A refusal is a complete answer too: one call, one header and a short text body.
void expect_not_found(const Answer& answer) {
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.response.status, 404);
    ASSERT_EQ(answer.response.headers.size(), 1u);
    EXPECT_EQ(answer.response.headers[0].first, "content-type");
    EXPECT_EQ(answer.response.headers[0].second, "text/plain; charset=utf-8");
    EXPECT_EQ(text_of(answer.response.body), "Not Found");
}

TEST(FrontendHandler, ServesAssets) {
    struct Case {
        std::string uri;
        std::string_view asset;
        std::string_view content_type;
    };
    const std::string_view html = "text/html; charset=utf-8";
    const std::string_view js = "text/javascript; charset=utf-8";
    // An empty path means js_app.html. Otherwise the query is cut off at '?', all leading slashes
    // are dropped, and each backslash becomes a slash, so "Images\3d-center.svg" finds
    // "Images/3d-center.svg". What remains must be the exact name of an asset.
    const std::vector<Case> cases = {
        {"devtools://localhost/", "js_app.html", html},
        {"devtools://localhost", "js_app.html", html},
        {"http://devtools.localhost/", "js_app.html", html},
        {"devtools://localhost/?ws=127.0.0.1:9229/x", "js_app.html", html},
        {"devtools://localhost///js_app.html", "js_app.html", html},
        {"devtools://localhost/js_app.html?ws=127.0.0.1:9229/5a1b-4c&experiments=true&v8only=true", "js_app.html",
         html},
        {"devtools://localhost/js_app.html?", "js_app.html", html},
        {"devtools://localhost/devtools_app.html", "devtools_app.html", html},
        {"devtools://localhost/entrypoints/js_app/js_app.js", "entrypoints/js_app/js_app.js", js},
        {"devtools://localhost/Tests.js", "Tests.js", js},
        {"devtools://localhost/third_party/codemirror.next/chunk/codemirror.js",
         "third_party/codemirror.next/chunk/codemirror.js", js},
        {"devtools://localhost/Images/3d-center.svg", "Images/3d-center.svg", "image/svg+xml"},
        {"devtools://localhost/Images/touchCursor.png", "Images/touchCursor.png", "image/png"},
        {"devtools://localhost/emulated_devices/optimized/MotoG4-portrait.avif",
         "emulated_devices/optimized/MotoG4-portrait.avif", "image/avif"},
        {"devtools://localhost/core/i18n/locales/en-US.json", "core/i18n/locales/en-US.json",
         "application/json; charset=utf-8"},
        {"devtools://localhost/models/issues_manager/descriptions/CoepCorpNotSameOrigin.md",
         "models/issues_manager/descriptions/CoepCorpNotSameOrigin.md", "text/markdown; charset=utf-8"},
        {"devtools://localhost/Images\\3d-center.svg", "Images/3d-center.svg", "image/svg+xml"},
        {"devtools://localhost/third_party/lighthouse/lighthouse-dt-bundle.js",
         "third_party/lighthouse/lighthouse-dt-bundle.js", js},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.uri);
        expect_served(serve(test.uri), test.asset, test.content_type);
    }
}

TEST(FrontendHandler, AnswersNotFound) {
    // Names are looked up as they are written: case counts, "." and ".." are not resolved, a
    // folder is not an asset, and a trailing slash or a fragment makes a different name. No
    // unknown path falls back to the start page.
    const std::vector<std::string> cases = {
        "devtools://localhost/Images/missing.svg",
        "devtools://localhost/Images/",
        "devtools://localhost/Images",
        "devtools://localhost/JS_APP.HTML",
        "devtools://localhost/js%5Fapp.html",  // no percent-decoding
        "devtools://localhost/\\js_app.html",  // '\' survives the trimming, then becomes '/'
        "devtools://localhost/./js_app.html",
        "devtools://localhost/Images/../js_app.html",
        "devtools://localhost/js_app.html#top",  // only '?' ends the path
        "devtools://localhost/js_app.html/",
        "devtools://localhost/nothing",
        "devtools://localhost/nothing/else",
    };
    for (const std::string& uri : cases) {
        SCOPED_TRACE(uri);
        expect_not_found(serve(uri));
    }
}

TEST(FrontendHandler, IgnoresMethodHeadersAndBody) {
    // The plain GET is the reference that the answers to the other methods are compared with.
    const Answer get = serve("devtools://localhost/js_app.html");
    for (const std::string method : {"HEAD", "POST", "OPTIONS", "PUT", "DELETE", ""}) {
        SCOPED_TRACE(method);
        SchemeRequest request;
        request.method = method;
        request.uri = "devtools://localhost/js_app.html";
        // These headers could lead a server to send part of a file or a 304. Here the full 200
        // answer must come back regardless.
        request.headers = {{"Range", "bytes=0-9"}, {"If-None-Match", "\"x\""}, {"Cache-Control", "no-cache"}};
        request.body = {std::byte{'x'}, std::byte{'y'}};
        int calls = 0;
        SchemeResponse response;
        // Calls the handler directly because serve() can set neither headers nor a body; the
        // webview name is empty here as well.
        serve_frontend_request("", std::move(request), [&](SchemeResponse r) {
            ++calls;
            response = std::move(r);
        });
        ASSERT_EQ(calls, 1);
        EXPECT_EQ(response.status, get.response.status);
        EXPECT_EQ(response.headers, get.response.headers);
        // Both bodies must point at the same stored bytes, so no request gets a copy of its own.
        EXPECT_EQ(response.body.data(), get.response.body.data());
        EXPECT_EQ(response.body.size(), get.response.body.size());
    }
}

TEST(FrontendHandler, ContentTypeByExtension) {
    // The extension is whatever follows the last '.' of the whole path, not of the file name.
    // Without a '.', the whole path is compared: "js" is known, but "dir/js" is not. Anything
    // unknown, the empty path included, is application/octet-stream.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.mjs", "text/javascript; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.json", "application/json; charset=utf-8"},
        {"a.md", "text/markdown; charset=utf-8"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.avif", "image/avif"},
        {"a.wasm", "application/wasm"},
        {"a.woff2", "font/woff2"},
        {"Images/logo.HTML", "application/octet-stream"},  // case-sensitive
        {"a.Js", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"a.js.map", "application/octet-stream"},
        {"a.min.js", "text/javascript; charset=utf-8"},  // only the last '.' counts
        {"README", "application/octet-stream"},
        {"js", "text/javascript; charset=utf-8"},  // no '.': the whole path is the extension
        {"html", "text/html; charset=utf-8"},
        {"dir/js", "application/octet-stream"},
        {"third_party/codemirror.next/js", "application/octet-stream"},  // "next/js"
        {"a.b\\js", "application/octet-stream"},
        {"file.", "application/octet-stream"},
        {".md", "text/markdown; charset=utf-8"},
        {"", "application/octet-stream"},
    };
    for (const auto& [path, content_type] : cases) {
        SCOPED_TRACE(std::string(path));
        EXPECT_EQ(content_type_for(path), content_type);
    }
}

}  // namespace
}  // namespace vorpel::assets
