#include "window/win32/webview_watch.hpp"

#include <optional>

#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "window/external_browser.hpp"
#include "window/link_policy.hpp"
#include "window/webview_host.hpp"
#include "window/win32/com_handler.hpp"
#include "window/win32/com_ref.hpp"

namespace vorpel::window {
namespace {

std::optional<std::string> take_uri(LPWSTR text) {
    if (text == nullptr) return std::nullopt;
    auto converted = platform::narrow(text);
    ::CoTaskMemFree(text);
    return converted;
}

// Decided in the handler, opened once it has returned.
void open_in_browser_if_asked(const MainThreadCalls& later, LinkAction action, const std::string& uri) {
    if (action == LinkAction::open_in_browser) later.post([uri] { open_in_default_browser(uri); });
}

template <class Handler, class... Arguments, class Callable>
platform::PlatformResult<void> add(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add_handler)(Handler*, EventRegistrationToken*),
                                   ICoreWebView2& webview, const GUID& iid, const char* step, Callable callable) {
    ComRef<Handler> handler(make_handler<Handler, Arguments...>(iid, std::move(callable)));
    EventRegistrationToken token{};
    if (const HRESULT r = (webview.*add_handler)(handler.get(), &token); FAILED(r)) {
        return std::unexpected(std::string(step) + " failed: " + platform::hresult_text(r));
    }
    return {};
}

// Whether the user, not a script, started it; a runtime that cannot say is taken as a script.
template <class Arguments>
bool user_initiated(Arguments& args) {
    BOOL user = FALSE;
    return SUCCEEDED(args.get_IsUserInitiated(&user)) && user;
}

}  // namespace

platform::PlatformResult<void> watch_webview(ICoreWebView2& webview, WebviewWatch watch) {
    const MainThreadCalls& later = *watch.later;
    auto navigation = add<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
        &ICoreWebView2::add_NavigationStarting, webview, IID_NAVIGATION_STARTING_HANDLER, "add_NavigationStarting",
        [address = watch.address, &later](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR text = nullptr;
            const auto uri = SUCCEEDED(args->get_Uri(&text)) ? take_uri(text) : std::nullopt;
            const LinkAction action = uri ? main_view_navigation(*uri, *address, frontend_page_origin()) : LinkAction::drop;
            if (action == LinkAction::follow) return S_OK;
            args->put_Cancel(TRUE);
            // An address that could not be read is only stopped: there is nothing to open.
            // Only the user's own click opens the browser; a script's navigation is stopped alone.
            if (uri && user_initiated(*args)) open_in_browser_if_asked(later, action, *uri);
            return S_OK;
        });
    if (!navigation) return navigation;

    // Handled without a new webview: the runtime opens no window of its own.
    auto new_window = add<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
        &ICoreWebView2::add_NewWindowRequested, webview, IID_NEW_WINDOW_REQUESTED_HANDLER, "add_NewWindowRequested",
        [&later](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            LPWSTR text = nullptr;
            if (const auto uri = SUCCEEDED(args->get_Uri(&text)) ? take_uri(text) : std::nullopt) {
                if (user_initiated(*args)) open_in_browser_if_asked(later, new_window_request(*uri), *uri);
            }
            return S_OK;
        });
    if (!new_window) return new_window;

    // A crashed renderer: the page shows its own state once the budget is
    // spent, and the window stays. An exited browser process has taken the
    // whole webview with it: the host decides, after this handler.
    return add<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
        &ICoreWebView2::add_ProcessFailed, webview, IID_PROCESS_FAILED_HANDLER, "add_ProcessFailed",
        [watch = std::move(watch), browser_gone = false](ICoreWebView2* sender,
                                                         ICoreWebView2ProcessFailedEventArgs* args) mutable -> HRESULT {
            ProcessFailedKind kind = PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            if (FAILED(args->get_ProcessFailedKind(&kind)) || browser_gone) return S_OK;
            if (kind == PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                browser_gone = true;
                watch.later->post(watch.on_browser_exited);
                return S_OK;
            }
            if (kind != PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return S_OK;
            if (sender != nullptr && watch.budget->take(ReloadBudget::Clock::now())) {
                sender->Navigate(platform::widen(*watch.address).c_str());
            }
            return S_OK;
        });
}

}  // namespace vorpel::window
