/*
 * Turns the URI of a webview request into a store path and answers with the stored bytes or a 404.
 * One path, worked out by asset_path, serves both the lookup and the content type. That path is a
 * view into the request's URI or a constant, so the request has to live until both are done. The
 * response holds only views of static data and does not depend on the request.
 */
#include "assets/frontend_handler.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "assets/asset_store.hpp"

namespace vorpel::assets {
namespace {

constexpr std::string_view DEFAULT_DOCUMENT = "js_app.html";
constexpr std::string_view CONTENT_TYPE = "content-type";
constexpr std::string_view NOT_FOUND_TYPE = "text/plain; charset=utf-8";
constexpr std::string_view NOT_FOUND_BODY = "Not Found";
constexpr std::string_view FALLBACK_TYPE = "application/octet-stream";

struct ContentTypeRow {
    std::string_view extension;
    std::string_view content_type;
};

constexpr ContentTypeRow CONTENT_TYPES[] = {
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"avif", "image/avif"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
};

// The path of a URI: what follows "scheme://authority", up to the first '?'.
// A URI without a scheme is taken as a bare path.
std::string_view uri_path(std::string_view uri) {
    std::string_view rest = uri.substr(0, uri.find('?'));
    const std::size_t scheme_end = rest.find("://");
    if (scheme_end != std::string_view::npos && rest.find('/') == scheme_end + 1) {
        rest.remove_prefix(scheme_end + 3);
        const std::size_t path_start = rest.find('/');
        rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    }
    return rest;
}

// The store path a request names: every leading '/' goes, nothing else
// changes (no decoding, no '.' or '..' resolution); empty means the entry page.
std::string_view asset_path(std::string_view uri) {
    std::string_view path = uri_path(uri);
    // For an empty or all-slash path the search gives npos; std::min cuts that to the size, as
    // remove_prefix must not go past the end.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    return path.empty() ? DEFAULT_DOCUMENT : path;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // Without a dot the whole path is compared, so "js" gets the JavaScript type. "app.js.map" is
    // looked up as "map" and gets the fallback. The comparison is case-sensitive.
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const ContentTypeRow& row : CONTENT_TYPES) {
        if (row.extension == extension) {
            return row.content_type;
        }
    }
    return FALLBACK_TYPE;
}

void serve_frontend_request(std::string_view /*webview_id*/, SchemeRequest request, SchemeResponder responder) {
    const std::string_view path = asset_path(request.uri);
    SchemeResponse response;
    if (const auto bytes = find_asset(path)) {
        response.status = 200;
        response.headers.emplace_back(CONTENT_TYPE, content_type_for(path));
        response.body = *bytes;
    } else {
        response.status = 404;
        response.headers.emplace_back(CONTENT_TYPE, NOT_FOUND_TYPE);
        response.body = std::as_bytes(std::span(NOT_FOUND_BODY));
    }
    responder(std::move(response));
}

}  // namespace vorpel::assets
