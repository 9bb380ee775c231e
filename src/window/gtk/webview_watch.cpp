#include "window/gtk/webview_watch.hpp"

#include "window/external_browser.hpp"
#include "window/link_policy.hpp"
#include "window/reload_budget.hpp"

namespace vorpel::window {
namespace {

struct Watch {
    std::shared_ptr<const std::string> address;
    ReloadBudget budget;
};

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

void open_in_browser_if_asked(LinkAction action, const std::string& uri) {
    if (action == LinkAction::open_in_browser) open_in_default_browser(uri);
}

// WebKitGTK asks here for the main frame and for every frame inside the page
// alike, and does not say which. A link the user followed leaves for the
// browser either way; any other navigation to the web is let through here, so
// that the page's own frames load, and on_uri_changed keeps the main frame home.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const Watch& watch = *static_cast<const Watch*>(data);
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = request_uri(navigation);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        open_in_browser_if_asked(new_window_request(uri), uri);
        return TRUE;
    }
    const LinkAction action = main_view_navigation(uri, *watch.address);
    if (action == LinkAction::follow) return FALSE;
    const bool followed_by_user = navigation != nullptr &&
                                  (webkit_navigation_action_is_user_gesture(navigation) ||
                                   webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    if (action == LinkAction::open_in_browser && !followed_by_user) return FALSE;
    webkit_policy_decision_ignore(decision);
    open_in_browser_if_asked(action, uri);
    return TRUE;
}

// The main frame's address, as soon as a load starts: one that leaves the
// frontend without the user's click is stopped, and the frontend shown again.
// WebKit empties the address when the web process has gone; that is no
// navigation, and whether a crashed page comes back is the budget's to say.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const Watch& watch = *static_cast<const Watch*>(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || *uri == '\0' || main_view_navigation(uri, *watch.address) == LinkAction::follow) return;
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, watch.address->c_str());
}

// window.open(): no view of ours is made for it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    const std::string uri = request_uri(action);
    open_in_browser_if_asked(new_window_request(uri), uri);
    return nullptr;
}

// The page shows its own state once the budget is spent; the window stays.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& watch = *static_cast<Watch*>(data);
    if (watch.budget.take(ReloadBudget::Clock::now())) webkit_web_view_load_uri(view, watch.address->c_str());
}

}  // namespace

void watch_webview(WebKitWebView* view, std::shared_ptr<const std::string> address) {
    auto* watch = new Watch{std::move(address), {}};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), watch,
                          [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), watch);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);
}

}  // namespace vorpel::window
