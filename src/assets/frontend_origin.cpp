#include "assets/frontend_origin.hpp"

namespace vorpel::assets {
namespace {

std::string scheme_spelling_prefix(std::string_view scheme) { return std::string(scheme) + "://"; }

// `address` with `from` at its start replaced by `to`; nothing when it does not start with `from`.
std::optional<std::string> with_prefix_replaced(std::string_view address, std::string_view from, std::string_view to) {
    if (!address.starts_with(from)) return std::nullopt;
    return std::string(to).append(address.substr(from.size()));
}

}  // namespace

std::string http_spelling_prefix(std::string_view scheme) { return "http://" + std::string(scheme) + "."; }

std::optional<std::string> to_scheme_spelling(std::string_view address, std::string_view scheme) {
    return with_prefix_replaced(address, http_spelling_prefix(scheme), scheme_spelling_prefix(scheme));
}

std::optional<std::string> to_http_spelling(std::string_view address, std::string_view scheme) {
    return with_prefix_replaced(address, scheme_spelling_prefix(scheme), http_spelling_prefix(scheme));
}

}  // namespace vorpel::assets
