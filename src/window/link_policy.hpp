#pragma once
// Which addresses the inspector window follows itself and which it hands to
// the user's browser: the view stays on the frontend, links go outside.


#include <string>
#include <string_view>

namespace vorpel::window {

enum class LinkAction {
    follow,           // the view goes there as asked
    open_in_browser,  // not followed; the address opens in the default browser
    drop,             // not followed, and nothing else happens
};

// "scheme://authority" of an absolute address, in lower case; empty when the
// address has no "://".
std::string origin_of(std::string_view address);

// A navigation of the main view to `target`. Followed when it stays with the
// frontend: the origin of `current_address` (the page the view shows now),
// the embedded frontend's origin in either spelling, or an "about:" page; otherwise http and https open in the browser, the rest is dropped.
LinkAction main_view_navigation(std::string_view target, std::string_view current_address);

// A page's request for a new window: never opened inside the program.
LinkAction new_window_request(std::string_view target);

}  // namespace vorpel::window
