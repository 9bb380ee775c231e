#include "embedder/network_resource.hpp"

#include <cctype>

#include "text/ascii.hpp"
#include "text/base64.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace vorpel::embedder {
namespace {

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = text::hex_digit_value(text[i + 1]);
        const int low = text::hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that is not complete yet.
std::size_t unfinished_tail(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Whether `text` written as a JSON string (quotes left out) is longer than `limit`.
bool escapes_past(std::string_view text, std::size_t limit) {
    std::size_t length = text.size();
    for (std::size_t i = 0; i < text.size() && length <= limit; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\' || byte == '\n' || byte == '\r' || byte == '\t') {
            length += 1;
        } else if (byte < 0x20) {
            length += 5;  // six characters: a backslash, u and four digits
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            length += 3;  // the line separators, escaped like control characters
        }
    }
    return length > limit;
}

}  // namespace

json::Value ResourceResult::to_json() const {
    json::Object object;
    object["statusCode"] = json::Value(static_cast<double>(status_code));
    json::Object header_object;
    for (const auto& [name, value] : headers) {
        auto [it, added] = header_object.emplace(name, json::Value(value));
        if (!added) it->second = json::Value(it->second.as_string() + ", " + value);
    }
    object["headers"] = json::Value(std::move(header_object));
    if (net_error != 0) {
        object["netError"] = json::Value(static_cast<double>(net_error));
        object["netErrorName"] = json::Value(net_error_name);
    }
    object["urlValid"] = json::Value(url_valid);
    if (!message_override.empty()) object["messageOverride"] = json::Value(message_override);
    return json::Value(std::move(object));
}

ResourceResult file_not_found() { return {404, {}, -6, "net::ERR_FILE_NOT_FOUND", true, {}}; }

ResourceResult network_failure(std::string message) {
    return {404, {}, -2, "net::ERR_FAILED", true, std::move(message)};
}

ResourceResult too_large() {
    return {413, {}, -2, "net::ERR_FAILED", true, "the resource is larger than 256 MiB"};
}

ResourceResult scheme_not_allowed() { return {404, {}, -301, "net::ERR_DISALLOWED_URL_SCHEME", true, {}}; }

FileAddress parse_file_address(std::string_view address, PathStyle style) {
    constexpr std::string_view SCHEME = "file://";
    if (!text::starts_with_ignoring_case(address, SCHEME)) return {};
    std::string_view rest = address.substr(SCHEME.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !text::equals_ignoring_case(host, "localhost")) return {};

    const FileAddress refused{FileAddress::Kind::refused, {}};
    auto path = percent_decoded(rest.substr(slash));
    if (!path || !text::is_valid_utf8(*path)) return refused;
    // A separator or NUL that was encoded would be read as one by the system
    // while the address said it was part of a name.
    for (std::size_t at = rest.find('%', slash); at != std::string_view::npos; at = rest.find('%', at + 1)) {
        const std::string_view escape = rest.substr(at, 3);
        if (text::equals_ignoring_case(escape, "%2f") || text::equals_ignoring_case(escape, "%5c") || escape == "%00") {
            return refused;
        }
    }
    if (path->find('\0') != std::string::npos) return refused;
    if (style == PathStyle::windows) {
        // "/C:/dir/file": only a path from a drive's root. Two leading
        // separators would name a share on another host, which the system
        // reaches over the network.
        const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
        if (path->size() < 4 || !std::isalpha(static_cast<unsigned char>((*path)[1])) || (*path)[2] != ':' ||
            !is_separator((*path)[3])) {
            return refused;
        }
        path->erase(0, 1);
    }
    return {FileAddress::Kind::path, std::move(*path)};
}

void StreamPieces::feed(std::string_view bytes) {
    carry_.append(bytes);
    const std::size_t keep = unfinished_tail(carry_);
    const std::string_view ready = std::string_view(carry_).substr(0, carry_.size() - keep);
    if (ready.empty()) return;
    // Text as text, unless escaping would make it larger than base64 does (a
    // file of NUL bytes would grow sixfold).
    const bool as_text = !escapes_past(ready, (ready.size() + 2) / 3 * 4) && text::is_valid_utf8(ready);
    // The page decodes each piece on its own: a character begun at the end
    // waits for the rest, also after bytes that are not text.
    write_(as_text ? std::string(ready) : text::base64_encode(ready), !as_text);
    carry_.erase(0, ready.size());
}

void StreamPieces::end() {
    if (!carry_.empty()) write_(text::base64_encode(carry_), true);
    carry_.clear();
}

}  // namespace vorpel::embedder
