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

// Whether the document at `shown` is the page the program loaded as `loaded`:
// the same origin, path and query, the fragment aside. Only that page speaks
// with the program: another entry page of the frontend, or the same page with
// query keys the program did not write, is another page.
bool is_loaded_page(std::string_view shown, std::string_view loaded);

// A navigation of the main view to `target`. Followed when it stays with the
// frontend: the origin of `current_address` (the page the view shows now),
// `frontend_origin` (the embedded frontend's origin as this platform's webview
// spells it: the other spelling is an address a web server could answer), or
// an "about:" page; otherwise http and https open in the browser, the rest is dropped.
LinkAction main_view_navigation(std::string_view target, std::string_view current_address,
                                std::string_view frontend_origin);

// A page's request for a new window: never opened inside the program.
LinkAction new_window_request(std::string_view target);

// What WebKitGTK asks about before a load: a navigation, in the main frame or
// in any frame inside the page alike (it does not say which), or a new window.
struct NavigationQuestion {
    std::string_view target;
    std::string_view current_address;  // of the main frame
    std::string_view frontend_origin;
    bool new_window = false;
    bool user_gesture = false;  // a click or a key of the user's, not a script's
};

enum class NavigationVerdict {
    let_through,            // loads as asked (the main frame is kept home by its address watch)
    ignore,                 // not loaded, nothing else
    ignore_and_open_in_browser,  // not loaded; the address opens in the default browser
};

// The browser is opened only from a user gesture: a script cannot open it, nor
// repeat it. A navigation to the web without a gesture is let through, so that
// the page's own frames load; a main frame going there is brought back home.
NavigationVerdict decide_navigation(const NavigationQuestion& question);

}  // namespace vorpel::window
