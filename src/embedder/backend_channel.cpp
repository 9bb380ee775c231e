#include "embedder/backend_channel.hpp"

#include <optional>

#include "json/json_writer.hpp"
#include "text/utf8.hpp"

namespace vorpel::embedder {
namespace {

// `text` as well-formed UTF-8: each byte that starts no valid sequence becomes U+FFFD.
std::optional<std::string> repaired_utf8(std::string_view text) {
    if (text::is_valid_utf8(text)) return std::nullopt;
    std::string repaired;
    repaired.reserve(text.size());
    while (!text.empty()) {
        if (const auto decoded = text::decode_utf8(text)) {
            repaired.append(text.substr(0, decoded->length));
            text.remove_prefix(decoded->length);
        } else {
            text::append_utf8(repaired, U'\uFFFD');
            text.remove_prefix(1);
        }
    }
    return repaired;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of well-formed UTF-8 as the page's strings count it: in UTF-16 code units.
std::size_t utf16_length(std::string_view text) {
    std::size_t length = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (!is_continuation(byte)) ++length;
        if (value >= 0xF0) ++length;  // beyond U+FFFF: a surrogate pair
    }
    return length;
}

}  // namespace

bool route_to_backend(const EmbedderMessage& message, const BackendMessages& backend) {
    if (message.method != "dispatchProtocolMessage") return false;
    const std::string* text = string_param(message, 0);
    if (text != nullptr && backend) backend(*text);
    return true;
}

void dispatch_to_frontend(std::string_view message, const std::function<void(const std::string& script)>& run_script) {
    const auto repaired = repaired_utf8(message);
    if (repaired) message = *repaired;
    std::string script;
    if (message.size() <= FRONTEND_MESSAGE_PIECE) {
        script.reserve(message.size() + message.size() / 8 + 40);
        script += "DevToolsAPI.dispatchMessage(";
        json::append_quoted(script, message);
        script += ");";
        run_script(script);
        return;
    }
    // The page joins the pieces until it holds as many code units as the first piece announced.
    std::string size = "," + std::to_string(utf16_length(message));
    while (!message.empty()) {
        std::size_t end = std::min(message.size(), FRONTEND_MESSAGE_PIECE);
        while (end < message.size() && is_continuation(message[end])) --end;
        script.clear();
        script += "DevToolsAPI.dispatchMessageChunk(";
        json::append_quoted(script, message.substr(0, end));
        script += size + ");";
        run_script(script);
        size.clear();
        message.remove_prefix(end);
    }
}

}  // namespace vorpel::embedder
