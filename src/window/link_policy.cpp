/*
 * Sorts addresses by comparing whole origins, lower-cased, instead of prefixes.
 * main_view_navigation and new_window_request choose a link action, and decide_navigation turns it
 * into a verdict by adding whether the user acted.
 */
#include "window/link_policy.hpp"

#include "text/ascii.hpp"

namespace vorpel::window {
namespace {

using text::starts_with_ignoring_case;

bool is_web_address(std::string_view target) {
    return starts_with_ignoring_case(target, "http://") || starts_with_ignoring_case(target, "https://");
}

LinkAction outside(std::string_view target) {
    return is_web_address(target) ? LinkAction::open_in_browser : LinkAction::drop;
}

}  // namespace

std::string origin_of(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos) return {};
    const auto end = address.find_first_of("/?#", separator + 3);
    return text::ascii_lower(address.substr(0, end));
}

bool is_loaded_page(std::string_view shown, std::string_view loaded) {
    const std::string origin = origin_of(loaded);
    if (origin.empty() || origin_of(shown) != origin) return false;
    const auto page = [](std::string_view address) {
        const auto path = address.find_first_of("/?#", address.find("://") + 3);
        if (path == std::string_view::npos) return std::string_view();
        return address.substr(path, address.find('#', path) - path);
    };
    return page(shown) == page(loaded);
}

LinkAction main_view_navigation(std::string_view target, std::string_view current_address,
                                std::string_view frontend_origin) {
    // Frames inside the frontend start out blank; such a page shows nothing from elsewhere.
    if (starts_with_ignoring_case(target, "about:")) return LinkAction::follow;
    // Whole origins are compared: "http://devtools.localhost@elsewhere/" or
    // "http://devtools.localhost:8080/" are other places.
    const std::string origin = origin_of(target);
    // Without "://" it cannot be a web address, so "mailto:" links are dropped here.
    if (origin.empty()) return outside(target);
    // Compared as given: frontend_origin must already be lower case, without a trailing slash.
    if (origin == frontend_origin) return LinkAction::follow;
    if (origin == origin_of(current_address)) return LinkAction::follow;
    return outside(target);
}

LinkAction new_window_request(std::string_view target) { return outside(target); }

NavigationVerdict decide_navigation(const NavigationQuestion& question) {
    const LinkAction action = question.new_window
                                  ? new_window_request(question.target)
                                  : main_view_navigation(question.target, question.current_address, question.frontend_origin);
    if (action == LinkAction::follow) return NavigationVerdict::let_through;
    // Tested before the let-through below, or a clicked web link would load in the view. A
    // script's new window for an https address passes both tests and is ignored.
    if (action == LinkAction::open_in_browser && question.user_gesture) return NavigationVerdict::ignore_and_open_in_browser;
    if (action == LinkAction::open_in_browser && !question.new_window) return NavigationVerdict::let_through;
    return NavigationVerdict::ignore;
}

}  // namespace vorpel::window
