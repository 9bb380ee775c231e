#include "discovery/frontend_address.hpp"

#include "base/frontend_scheme.hpp"
#include "platform/environment.hpp"

namespace vorpel {

std::string compose_frontend_address(std::string_view ws_target, const std::optional<std::string>& pattern) {
    if (!pattern) {
        return "http://" + std::string(FRONTEND_SCHEME) + ".localhost/js_app.html?ws=" + std::string(ws_target) +
               "&experiments=true&v8only=true";
    }
    constexpr std::string_view PLACEHOLDER = "{ws}";
    std::string address;
    std::string_view rest = *pattern;
    for (auto at = rest.find(PLACEHOLDER); at != std::string_view::npos; at = rest.find(PLACEHOLDER)) {
        address.append(rest.substr(0, at)).append(ws_target);
        rest.remove_prefix(at + PLACEHOLDER.size());
    }
    return address.append(rest);
}

std::string compose_frontend_address(std::string_view ws_target) {
    return compose_frontend_address(ws_target, platform::environment_variable("VORPEL_INSPECTOR_FRONTEND"));
}

}  // namespace vorpel
