#include "discovery/frontend_address.hpp"

#include "assets/frontend_origin.hpp"
#include "text/hex.hpp"

namespace vorpel::discovery {
namespace {

// The target comes from the network: '&' or '#' in it must not add or replace the
// frontend's query keys. The frontend decodes the value, so a plain host:port/id
// reads exactly as before.
std::string percent_encoded_query_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '&' || c == '#' || c == '%' || c == '+') {
            out += '%' + text::hex_text(byte, 2);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string compose_frontend_address(const WsTarget& ws_target, const std::optional<std::string>& pattern,
                                     FrontendEntry entry) {
    if (!pattern) {
        const bool full = entry == FrontendEntry::full;
        return std::string(assets::FRONTEND_HTTP_ORIGIN) + (full ? "/devtools_app.html?" : "/js_app.html?") +
               (ws_target.secure ? "wss=" : "ws=") + percent_encoded_query_value(ws_target.target) +
               (full ? "" : "&experiments=true&v8only=true");
    }
    constexpr std::string_view PLACEHOLDER = "{ws}";
    std::string address;
    std::string_view rest = *pattern;
    for (auto at = rest.find(PLACEHOLDER); at != std::string_view::npos; at = rest.find(PLACEHOLDER)) {
        address.append(rest.substr(0, at)).append(ws_target.target);
        rest.remove_prefix(at + PLACEHOLDER.size());
    }
    return address.append(rest);
}

}  // namespace vorpel::discovery
