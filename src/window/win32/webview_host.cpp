// The webview host over WebView2, reached through WebView2Loader.dll or the
// installed runtime (runtime_loader.hpp). The runtime creates its objects
// asynchronously; build_webview dispatches window messages until it has them.

#include "window/webview_host.hpp"

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/frontend_origin.hpp"
#include "text/utf16.hpp"
#include "platform/win32/system_error.hpp"
#include "window/link_policy.hpp"
#include "window/reload_budget.hpp"
#include "window/win32/com_handler.hpp"
#include "window/win32/com_ref.hpp"
#include "window/win32/main_thread_calls.hpp"
#include "window/win32/runtime_loader.hpp"
#include "window/win32/static_stream.hpp"
#include "window/win32/user_data_folder.hpp"
#include "window/win32/webview2_interfaces.hpp"
#include "window/win32/webview_watch.hpp"
#include "window/win32/native_shell.hpp"

namespace vorpel::window {
namespace {

using platform::PlatformResult;

constexpr char WEBVIEW_ID[] = "inspector";
constexpr std::string_view BAD_REQUEST_BODY = "Bad Request";
constexpr char BROWSER_EXITED_TOO_OFTEN[] =
    "the WebView2 browser process exited, and the webview has been restarted too often in the last minute";

std::string failed(std::string_view step, HRESULT result) {
    return std::string(step) + " failed: " + platform::hresult_text(result);
}

std::u16string wide(std::string_view text) { return text::utf8_to_utf16(text); }
const wchar_t* as_wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Takes a string the runtime allocated; nothing when it is not valid Unicode.
std::optional<std::string> take_string(LPWSTR text) {
    if (text == nullptr) return std::string();
    auto converted = text::utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
    ::CoTaskMemFree(text);
    return converted;
}

// A custom scheme is reached as http://{name}.…: requests there are caught with
// a filter, which every runtime version has, and never reach the network.
// devtools://localhost/… is loaded as http://devtools.localhost/….
std::string address_as_loaded(std::string address, const std::vector<CustomScheme>& schemes) {
    for (const auto& custom : schemes) {
        if (auto reachable = assets::to_http_spelling(address, custom.name)) return *reachable;
    }
    return address;
}

std::string initial_address_as_loaded(const WebviewDescription& description) {
    return address_as_loaded(description.initial_address, description.schemes);
}

std::vector<std::byte> read_whole(IStream* stream) {
    std::vector<std::byte> bytes;
    if (stream == nullptr) return bytes;
    std::byte chunk[64 * 1024];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) bytes.insert(bytes.end(), chunk, chunk + read);
    return bytes;
}

std::optional<std::vector<std::pair<std::string, std::string>>> read_headers(ICoreWebView2WebResourceRequest& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    ComRef<ICoreWebView2HttpRequestHeaders> collection;
    ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (FAILED(request.get_Headers(collection.put())) || !collection) return headers;
    if (FAILED(collection->GetIterator(iterator.put())) || !iterator) return headers;
    BOOL has_current = FALSE;
    for (iterator->get_HasCurrentHeader(&has_current); has_current; iterator->MoveNext(&has_current)) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (FAILED(iterator->GetCurrentHeader(&name, &value))) return std::nullopt;
        auto name_text = take_string(name);
        auto value_text = take_string(value);
        if (!name_text || !value_text) return std::nullopt;
        headers.emplace_back(std::move(*name_text), std::move(*value_text));
    }
    return headers;
}

struct RoutedRequest {
    assets::SchemeHandler handler;
    assets::SchemeRequest request;
};

// The request as the scheme's handler sees it, or nothing when it cannot be
// presented (then the host answers 400 itself).
std::optional<RoutedRequest> route_request(ICoreWebView2WebResourceRequest& request, const std::vector<CustomScheme>& schemes) {
    LPWSTR uri_text = nullptr;
    LPWSTR method_text = nullptr;
    if (FAILED(request.get_Uri(&uri_text))) return std::nullopt;
    auto uri = take_string(uri_text);
    if (FAILED(request.get_Method(&method_text))) return std::nullopt;
    auto method = take_string(method_text);
    auto headers = read_headers(request);
    if (!uri || !method || !headers) return std::nullopt;
    for (const auto& scheme : schemes) {
        auto scheme_uri = assets::to_scheme_spelling(*uri, scheme.name);
        if (!scheme_uri) continue;
        ComRef<IStream> content;
        if (FAILED(request.get_Content(content.put()))) return std::nullopt;
        return RoutedRequest{scheme.handler, assets::SchemeRequest{std::move(*method), std::move(*scheme_uri), std::move(*headers),
                                                           read_whole(content.get())}};
    }
    return std::nullopt;
}

const wchar_t* reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200: return L"OK";
        case 400: return L"Bad Request";
        case 404: return L"Not Found";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

// Hands the response to the runtime and lets its pending request go.
void respond(const ComRef<ICoreWebView2Environment>& environment, const ComRef<ICoreWebView2WebResourceRequestedEventArgs>& args,
             const ComRef<ICoreWebView2Deferral>& deferral, const assets::SchemeResponse& response) {
    std::string header_lines;
    for (const auto& [name, value] : response.headers) {
        if (!header_lines.empty()) header_lines += "\r\n";
        header_lines.append(name).append(": ").append(value);
    }
    const std::u16string headers = wide(header_lines);
    ComRef<IStream> body(make_static_stream(response.body));
    ComRef<ICoreWebView2WebResourceResponse> web_response;
    HRESULT created = environment->CreateWebResourceResponse(body.get(), response.status, reason_phrase(response.status),
                                                             as_wide(headers), web_response.put());
    // A request let go without a response would go out to the network: answer 500 instead.
    if (FAILED(created)) {
        created = environment->CreateWebResourceResponse(nullptr, 500, reason_phrase(500), L"", web_response.put());
    }
    if (SUCCEEDED(created)) args->put_Response(web_response.get());
    if (deferral) deferral->Complete();
}



// The address of the document the view shows now; nothing when it cannot be read.
std::optional<std::string> current_document(ICoreWebView2& webview) {
    LPWSTR source = nullptr;
    if (FAILED(webview.get_Source(&source)) || source == nullptr) return std::nullopt;
    return take_string(source);
}

class WebView2Webview final : public Webview {
public:
    void load(const std::string& address) override {
        // A crashed renderer is reloaded with the address shown now.
        *shown_address = address_as_loaded(address, schemes);
        if (webview) webview->Navigate(as_wide(wide(*shown_address)));
    }

    void run_script(const std::string& script) override {
        if (!binding || !webview) return;
        const auto document = current_document(*webview.get());
        if (!document || !is_loaded_page(*document, *shown_address)) return;
        // The script runs once the page gets to it, which may be after a
        // navigation: the page checks its origin again itself.
        const std::string guarded = "if (window.location.origin === \"" + page_origin + "\") {\n" + script + "\n}";
        ComRef<ICoreWebView2ExecuteScriptCompletedHandler> done(
            make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                IID_EXECUTE_SCRIPT_COMPLETED_HANDLER, [](HRESULT, LPCWSTR) { return S_OK; }));
        webview->ExecuteScript(as_wide(wide(guarded)), done.get());
    }

    void set_zoom_factor(double factor) override {
        zoom_factor = factor;
        if (controller) controller->put_ZoomFactor(factor);
    }

    Win32ShellWindow* window = nullptr;
    std::vector<CustomScheme> schemes;
    std::optional<PageBinding> binding;
    std::string page_origin;  // the binding's origin as window.location.origin spells it
    std::function<void(std::string)> on_lost;
    std::shared_ptr<std::string> shown_address;
    std::shared_ptr<ReloadBudget> budget = std::make_shared<ReloadBudget>();
    double zoom_factor = 1.0;
    // What the page posts, links, and building the webview again run here,
    // after the runtime's event handler has returned.
    MainThreadCalls later;

    // Those of the runtime's browser process now running; replaced when it exits.
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> webview;
};

HRESULT on_web_resource_requested(WebView2Webview& host, ICoreWebView2WebResourceRequestedEventArgs* raw_args) {
    const auto args = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(raw_args);
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return E_INVALIDARG;
    // The runtime's request stays pending until the responder runs, now or later.
    ComRef<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) deferral = {};
    auto routed = route_request(*request.get(), host.schemes);
    if (!routed) {
        respond(host.environment, args, deferral,
                assets::SchemeResponse{400, {{"content-type", "text/plain; charset=utf-8"}}, std::as_bytes(std::span(BAD_REQUEST_BODY))});
        return S_OK;
    }
    assets::SchemeResponder responder = [environment = host.environment, args, deferral](assets::SchemeResponse response) {
        respond(environment, args, deferral, response);
    };
    routed->handler(WEBVIEW_ID, std::move(routed->request), std::move(responder));
    return S_OK;
}

// One setting on a newer settings interface; an older runtime that lacks the
// interface keeps its own default for it.
template <class Settings>
void put_newer_setting(const ComRef<ICoreWebView2Settings>& settings, const GUID& iid,
                       HRESULT (STDMETHODCALLTYPE Settings::*put)(BOOL), BOOL value) {
    if (const auto newer = query<Settings>(settings, iid)) (newer.get()->*put)(value);
}

// Scripts are the one setting the frontend cannot work without. The others
// make it an application's window rather than a browser tab, and are best
// effort: a runtime that refuses one still shows a working debugger.
PlatformResult<void> apply_settings(ICoreWebView2& webview) {
    ComRef<ICoreWebView2Settings> settings;
    if (const HRESULT r = webview.get_Settings(settings.put()); FAILED(r)) return std::unexpected(failed("get_Settings", r));
    if (const HRESULT r = settings->put_IsScriptEnabled(TRUE); FAILED(r)) {
        return std::unexpected(failed("put_IsScriptEnabled", r));
    }
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    put_newer_setting<ICoreWebView2Settings4>(settings, IID_SETTINGS4, &ICoreWebView2Settings4::put_IsGeneralAutofillEnabled, TRUE);
    put_newer_setting<ICoreWebView2Settings5>(settings, IID_SETTINGS5, &ICoreWebView2Settings5::put_IsPinchZoomEnabled, FALSE);
    put_newer_setting<ICoreWebView2Settings6>(settings, IID_SETTINGS6, &ICoreWebView2Settings6::put_IsSwipeNavigationEnabled,
                                              FALSE);
    return {};
}

// Dispatches window messages until `done` says so: the runtime calls its
// completion handlers from this thread's message dispatching. A quit request
// is for the event loop: held until then, and posted again.
PlatformResult<void> dispatch_until(const std::function<bool()>& done) {
    std::optional<WPARAM> quit;
    MSG message;
    while (!done()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return std::unexpected("GetMessageW failed: " + platform::system_error_text(::GetLastError()));
        if (got == 0) {
            quit = message.wParam;
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (quit) ::PostQuitMessage(static_cast<int>(*quit));
    return {};
}

struct Creation {
    bool done = false;
    std::string error;
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
};

// Environment, then controller: each arrives in a completion handler that the
// runtime calls from this thread's message dispatching. The handlers share
// the state, so that one that runs after a failed creation finds it alive.
PlatformResult<std::shared_ptr<Creation>> create_controller(HWND parent) {
    auto creation = std::make_shared<Creation>();
    auto on_controller = [creation](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(result) || controller == nullptr) {
            creation->error = failed("creating the WebView2 controller", FAILED(result) ? result : E_POINTER);
        } else {
            creation->controller = ComRef<ICoreWebView2Controller>::share(controller);
        }
        creation->done = true;
        return S_OK;
    };
    auto on_environment = [creation, parent, on_controller](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
            creation->error = failed("creating the WebView2 environment", FAILED(result) ? result : E_POINTER);
            creation->done = true;
            return S_OK;
        }
        creation->environment = ComRef<ICoreWebView2Environment>::share(environment);
        ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(
            make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                IID_CONTROLLER_COMPLETED_HANDLER, on_controller));
        if (const HRESULT started = environment->CreateCoreWebView2Controller(parent, handler.get()); FAILED(started)) {
            creation->error = failed("CreateCoreWebView2Controller", started);
            creation->done = true;
        }
        return S_OK;
    };
    ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ENVIRONMENT_COMPLETED_HANDLER, on_environment));
    const auto profile = user_data_folder();
    if (!profile) return std::unexpected(profile.error());
    if (auto started = start_environment_creation(profile->c_str(), handler.get()); !started) {
        return std::unexpected(started.error());
    }
    // Keep the window alive (painted, movable) while the runtime works.
    if (auto dispatched = dispatch_until([&creation] { return creation->done; }); !dispatched) {
        return std::unexpected(dispatched.error());
    }
    if (!creation->error.empty()) return std::unexpected(creation->error);
    return creation;
}

// What the page posts reaches the binding only from the page the program loaded
// (another page at the frontend's origin is not heard), and only once the
// runtime's handler has returned.
HRESULT on_web_message(WebView2Webview& host, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source_text = nullptr;
    if (FAILED(args->get_Source(&source_text))) return S_OK;
    const auto source = take_string(source_text);
    if (!source || !is_loaded_page(*source, *host.shown_address)) return S_OK;
    LPWSTR message_text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&message_text))) return S_OK;  // not a string
    auto message = take_string(message_text);
    if (!message) return S_OK;
    host.later.post([&host, text = std::move(*message)] { host.binding->on_posted_text(text); });
    return S_OK;
}

// The binding's messages are received, and its script is registered with the
// runtime, before the first navigation: the first document gets it too.
PlatformResult<void> install_binding(WebView2Webview& host) {
    ComRef<ICoreWebView2WebMessageReceivedEventHandler> on_message(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_WEB_MESSAGE_RECEIVED_HANDLER,
            [routing = &host](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_web_message(*routing, args); }));
    EventRegistrationToken token{};
    if (const HRESULT r = host.webview->add_WebMessageReceived(on_message.get(), &token); FAILED(r)) {
        return std::unexpected(failed("add_WebMessageReceived", r));
    }

    struct Added {
        bool done = false;
        HRESULT result = E_PENDING;
    };
    auto added = std::make_shared<Added>();
    ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> on_added(
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            IID_ADD_SCRIPT_COMPLETED_HANDLER, [added](HRESULT result, LPCWSTR) {
                added->result = result;
                added->done = true;
                return S_OK;
            }));
    const std::u16string script = wide(host.binding->document_start_script);
    if (const HRESULT r = host.webview->AddScriptToExecuteOnDocumentCreated(as_wide(script), on_added.get()); FAILED(r)) {
        return std::unexpected(failed("AddScriptToExecuteOnDocumentCreated", r));
    }
    if (auto dispatched = dispatch_until([&added] { return added->done; }); !dispatched) return dispatched;
    if (FAILED(added->result)) return std::unexpected(failed("adding the page's document-start script", added->result));
    return {};
}

// The origin as window.location.origin spells it, for the page's own check;
// empty (no page passes) when it holds anything an origin cannot.
std::string script_origin(std::string_view origin) {
    std::string spelled;
    for (const char c : origin) {
        const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '/' || c == '-';
        if (!allowed) return {};
        spelled += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (spelled.ends_with('/')) spelled.pop_back();
    return spelled;
}

void rebuild_after_browser_exit(WebView2Webview& host);

// Requests for the custom schemes' addresses reach their handlers, from the
// page and from its workers and frames.
PlatformResult<void> route_schemes(WebView2Webview& host) {
    // A runtime before 122 has only the filter that misses shared and service workers.
    const auto with_source_kinds = query<ICoreWebView2_22>(host.webview, IID_WEBVIEW_22);
    for (const auto& scheme : host.schemes) {
        const std::u16string filter = wide(assets::http_spelling_prefix(scheme.name) + "*");
        if (with_source_kinds) {
            const HRESULT r = with_source_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                as_wide(filter), WEB_RESOURCE_CONTEXT_ALL, WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
            if (FAILED(r)) return std::unexpected(failed("AddWebResourceRequestedFilterWithRequestSourceKinds", r));
        } else if (const HRESULT r = host.webview->AddWebResourceRequestedFilter(as_wide(filter), WEB_RESOURCE_CONTEXT_ALL);
                   FAILED(r)) {
            return std::unexpected(failed("AddWebResourceRequestedFilter", r));
        }
    }
    ComRef<ICoreWebView2WebResourceRequestedEventHandler> handler(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_WEB_RESOURCE_REQUESTED_HANDLER, [routing = &host](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return on_web_resource_requested(*routing, args);
            }));
    EventRegistrationToken token{};
    if (const HRESULT r = host.webview->add_WebResourceRequested(handler.get(), &token); FAILED(r)) {
        return std::unexpected(failed("add_WebResourceRequested", r));
    }
    return {};
}

// Starts the runtime's browser process and builds the webview in the host's
// window, set up and routed, but not yet sent anywhere.
PlatformResult<void> attach_runtime(WebView2Webview& host) {
    auto creation = create_controller(host.window->handle());
    if (!creation) return std::unexpected(creation.error());
    host.environment = std::move((*creation)->environment);
    host.controller = std::move((*creation)->controller);
    if (const HRESULT r = host.controller->get_CoreWebView2(host.webview.put()); FAILED(r) || !host.webview) {
        return std::unexpected(failed("get_CoreWebView2", FAILED(r) ? r : E_POINTER));
    }
    if (auto applied = apply_settings(*host.webview.get()); !applied) return std::unexpected(applied.error());
    if (auto routed = route_schemes(host); !routed) return routed;

    if (const HRESULT r = host.controller->put_Bounds(host.window->client_area()); FAILED(r)) {
        return std::unexpected(failed("put_Bounds", r));
    }
    if (const HRESULT r = host.controller->put_IsVisible(TRUE); FAILED(r)) return std::unexpected(failed("put_IsVisible", r));
    if (const HRESULT r = host.controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC); FAILED(r)) {
        return std::unexpected(failed("MoveFocus", r));
    }
    if (host.binding) {
        if (auto installed = install_binding(host); !installed) return installed;
    }
    WebviewWatch watch{host.shown_address, host.budget, &host.later, [routing = &host] { rebuild_after_browser_exit(*routing); }};
    return watch_webview(*host.webview.get(), std::move(watch));
}

// The browser process took the webview with it: build it again in the same
// window and show the address shown before, within the same budget as a
// renderer's reloads. Past the budget, or when the runtime cannot start
// again, the run ends with the reason.
void rebuild_after_browser_exit(WebView2Webview& host) {
    if (host.controller) host.controller->Close();
    host.webview = {};
    host.controller = {};
    host.environment = {};
    if (!host.budget->take(ReloadBudget::Clock::now())) {
        if (host.on_lost) host.on_lost(BROWSER_EXITED_TOO_OFTEN);
        return;
    }
    auto attached = attach_runtime(host);
    if (attached) {
        if (const HRESULT r = host.webview->Navigate(as_wide(wide(*host.shown_address))); FAILED(r)) {
            attached = std::unexpected(failed("Navigate", r));
        }
    }
    if (!attached) {
        if (host.on_lost) host.on_lost("starting the WebView2 browser process again failed: " + attached.error());
        return;
    }
    host.controller->put_ZoomFactor(host.zoom_factor);
}

}  // namespace

const std::string_view PAGE_POST_FUNCTION = "window.chrome.webview.postMessage";

const std::string_view FRONTEND_PLATFORM = "windows";

std::string_view frontend_page_origin() { return assets::FRONTEND_HTTP_ORIGIN; }

PlatformResult<std::unique_ptr<Webview>> build_webview(const WebviewDescription& description, Window& window) {
    auto* shell_window = dynamic_cast<Win32ShellWindow*>(&window);
    if (shell_window == nullptr) return std::unexpected("the window is not a Win32 window");
    if (const HRESULT r = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(r)) {
        return std::unexpected(failed("CoInitializeEx", r));
    }
    auto host = std::make_unique<WebView2Webview>();
    host->window = shell_window;
    host->schemes = description.schemes;
    host->on_lost = description.on_lost;
    if (description.binding) {
        host->binding = description.binding;
        host->page_origin = script_origin(host->binding->origin);
    }
    host->shown_address = std::make_shared<std::string>(initial_address_as_loaded(description));
    if (auto attached = attach_runtime(*host); !attached) return std::unexpected(attached.error());

    // The webview fills the client area after every resize.
    WebView2Webview* routing = host.get();  // lives until the process ends
    shell_window->on_resized([routing] {
        if (routing->controller) routing->controller->put_Bounds(routing->window->client_area());
    });
    // So that the page's pop-ups (a select's options) open where the window now is.
    shell_window->on_moved([routing] {
        if (routing->controller) routing->controller->NotifyParentWindowPositionChanged();
    });
    // Back from another window (Alt+Tab, a click), keystrokes go to the page again.
    shell_window->on_focus([routing] {
        if (routing->controller) routing->controller->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
    });

    const std::u16string address = wide(*host->shown_address);
    if (const HRESULT r = host->webview->Navigate(as_wide(address)); FAILED(r)) return std::unexpected(failed("Navigate", r));
    return std::unique_ptr<Webview>(std::move(host));
}

}  // namespace vorpel::window
