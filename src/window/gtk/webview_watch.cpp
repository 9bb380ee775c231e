#include "window/gtk/webview_watch.hpp"

#include "window/external_browser.hpp"
#include "window/link_policy.hpp"
#include "window/reload_budget.hpp"
#include "window/webview_host.hpp"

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

// Only a user's own gesture counts: a link a script clicks is a "link clicked" too.
NavigationVerdict verdict_for(WebKitNavigationAction* action, const std::string& uri, const Watch& watch, bool new_window) {
    const bool user_gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action);
    return decide_navigation({uri, *watch.address, frontend_page_origin(), new_window, user_gesture});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const Watch& watch = *static_cast<const Watch*>(data);
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = request_uri(navigation);
    const NavigationVerdict verdict =
        verdict_for(navigation, uri, watch, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    if (verdict == NavigationVerdict::let_through) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationVerdict::ignore_and_open_in_browser) open_in_default_browser(uri);
    return TRUE;
}

// The main frame's address, as soon as a load starts: one that leaves the
// frontend without the user's click is stopped, and the frontend shown again.
// WebKit empties the address when the web process has gone; that is no
// navigation, and whether a crashed page comes back is the budget's to say.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const Watch& watch = *static_cast<const Watch*>(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || *uri == '\0' ||
        main_view_navigation(uri, *watch.address, frontend_page_origin()) == LinkAction::follow) {
        return;
    }
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, watch.address->c_str());
}

// window.open(): no view of ours is made for it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const std::string uri = request_uri(action);
    if (verdict_for(action, uri, *static_cast<const Watch*>(data), true) == NavigationVerdict::ignore_and_open_in_browser) {
        open_in_default_browser(uri);
    }
    return nullptr;
}

// The page shows its own state once the budget is spent; the window stays.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& watch = *static_cast<Watch*>(data);
    if (watch.budget.take(ReloadBudget::Clock::now())) webkit_web_view_load_uri(view, watch.address->c_str());
}

// Chromium hides a tooltip when a button is pressed and keeps it hidden until
// the pointer moves on. GTK asks the view for its tooltip again after a press
// (the page laid out anew: a popover opened) and WebKit answers with the text
// it found at the last move, so the title of what was clicked came back over
// what the click opened (the colour picker under its swatch's "Open color
// picker…"). So after a press no tooltip shows until the pointer has moved;
// WebKit then looks for the title under it again (and the page's engine fixes
// hold the title of the element pressed until the pointer leaves it).
struct TooltipHold {
    bool held = false;
    double x = 0;
    double y = 0;
};

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& hold = *static_cast<TooltipHold*>(data);
    hold = {true, event->x, event->y};
    return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto& hold = *static_cast<TooltipHold*>(data);
    if (hold.held && (event->x != hold.x || event->y != hold.y)) hold.held = false;
    return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<TooltipHold*>(data)->held = false;
    return FALSE;
}

gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean keyboard_mode, GtkTooltip*, gpointer data) {
    if (keyboard_mode || !static_cast<const TooltipHold*>(data)->held) return FALSE;
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

}  // namespace

void watch_webview(WebKitWebView* view, std::shared_ptr<const std::string> address) {
    auto* watch = new Watch{std::move(address), {}};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), watch,
                          [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), watch);
    g_signal_connect(view, "create", G_CALLBACK(on_create), watch);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watch);

    auto* hold = new TooltipHold{};
    g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_button_press), hold,
                          [](gpointer data, GClosure*) { delete static_cast<TooltipHold*>(data); }, GConnectFlags{});
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), hold);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_leave), hold);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), hold);
}

}  // namespace vorpel::window
