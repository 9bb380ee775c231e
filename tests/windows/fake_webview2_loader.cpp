// A test double of WebView2Loader.dll, built on the program's own WebView2
// declarations, so that the host's creation sequence, settings, routing and
// responder run under Wine. It writes what the host did to
// fake_webview2.log beside itself, and each response body to body-N.bin.
// Built a second time as the installed runtime's EmbeddedBrowserWebView.dll
// (VORPEL_FAKE_RUNTIME_CLIENT), with the entry that the runtime exports.
//
// VORPEL_FAKE_WEBVIEW2 chooses the runtime's behaviour:
//   serve (default)       create everything, request the first address and
//                         VORPEL_FAKE_WEBVIEW2_REQUESTS (space-separated), then
//                         activate another window and the program's again, change
//                         the DPI, move, resize and close the window once every
//                         request is answered
//   refuse                the creation entry fails at once
//   environment-fails     the environment's completion reports E_ACCESSDENIED
//   close-while-creating  a close request arrives before the controller exists; the
//                         double then leaves the window open (the program must end the run)
//   follow                like serve, but the window stays open until the
//                         program navigates a second time (a new target); then
//                         the renderer crashes, the browser process exits, and
//                         the window is closed; each navigation logs the window's place
//   quit-while-creating   a quit message arrives before the controller exists; the
//                         double then leaves the window open (the program must end the run)
//   response-fails        the first CreateWebResourceResponse fails
//   crash                 like serve, then the renderer fails five times
//   browser-exits         like serve, but once the page's requests are answered the
//                         browser process exits, VORPEL_FAKE_BROWSER_EXITS times (1 if
//                         unset) in a row, each time the program has built the webview again
//   settings-refused      like serve, but every setting but IsScriptEnabled fails
//   links                 like serve, then the page navigates and asks for new windows
//                         as a script would (FAKE_SCRIPT_LINKS below), then as the user
//                         would (the addresses of FAKE_LINKS, one it cannot read)
//   page                  like serve, but instead of the user's actions the window
//                         stays open and the double acts as the page: it follows the
//                         lines that the test appends to page_commands.txt beside it
//                         (see run_page_command)
//
// VORPEL_FAKE_WEBVIEW2_REQUESTS entries may name where a request comes from:
// "shared-worker:ADDRESS" or "service-worker:ADDRESS" (a dedicated worker's
// requests count as the page's). They reach the program only when one of its
// filters covers that source, as the runtime's filters do. With
// VORPEL_FAKE_WEBVIEW2_RUNTIME=old the webview lacks ICoreWebView2_22, as
// runtimes before 122 do.
// VORPEL_FAKE_BARE_NAME_DLL names a DLL that the runtime loads by bare name
// when it starts, as runtimes load their helpers; the log says whether it loaded.
//
// The document-start scripts the host adds are written to document-start-N.js,
// the scripts it executes to script-N.js.

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "window/win32/webview2_interfaces.hpp"

namespace {

using namespace vorpel::window;

std::string utf8(const wchar_t* text) {
    if (text == nullptr) return "<null>";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

wchar_t* co_string(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

std::string environment(const char* name) {
    char value[4096];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string folder_of_this_dll() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&folder_of_this_dll), &self);
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(self, path, MAX_PATH);
    std::string text = utf8(path);
    return text.substr(0, text.find_last_of("\\/") + 1);
}

void log(const std::string& line) {
    std::ofstream(folder_of_this_dll() + "fake_webview2.log", std::ios::app) << line << "\n";
}

// Every fake lives until the process ends: reference counts do not matter here.
template <class Interface>
struct Fake : Interface {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Runs `work` from the thread's message dispatching, as the runtime's callbacks arrive.
template <class Work>
void later(Work work) {
    static std::vector<Work*> pending;
    pending.push_back(new Work(std::move(work)));
    ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        if (pending.empty()) return;
        Work* next = pending.front();
        pending.erase(pending.begin());
        (*next)();
    });
}

struct FakeSettings final : Fake<ICoreWebView2Settings6> {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_SETTINGS4 || iid == IID_SETTINGS5 || iid == IID_SETTINGS6) {
            *object = this;
            return S_OK;
        }
        return Fake::QueryInterface(iid, object);
    }
    static HRESULT set(const char* name, BOOL value) {
        const bool refused = environment("VORPEL_FAKE_WEBVIEW2") == "settings-refused" && std::string(name) != "IsScriptEnabled";
        log(std::string("setting ") + name + " " + (value ? "on" : "off") + (refused ? " refused" : ""));
        return refused ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return set("IsScriptEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("IsStatusBarEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("AreDevToolsEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return set("AreDefaultContextMenusEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("IsZoomControlEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override { return set("IsGeneralAutofillEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return set("IsPinchZoomEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override { return set("IsSwipeNavigationEnabled", v); }
};

struct FakeHeaderIterator final : Fake<ICoreWebView2HttpHeadersCollectionIterator> {
    std::vector<std::pair<std::wstring, std::wstring>> headers{{L"Accept", L"*/*"}, {L"X-Fake", L"\u00fc\u65e5"}};
    std::size_t at = 0;
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        *name = co_string(headers[at].first);
        *value = co_string(headers[at].second);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = at < headers.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
        ++at;
        *has = at < headers.size();
        return S_OK;
    }
};

struct FakeHeaders final : Fake<ICoreWebView2HttpRequestHeaders> {
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        *iterator = new FakeHeaderIterator();
        return S_OK;
    }
};

struct FakeRequest final : Fake<ICoreWebView2WebResourceRequest> {
    std::wstring uri;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = co_string(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* value) override {
        *value = co_string(L"GET");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new FakeHeaders();
        return S_OK;
    }
};

struct FakeResponse final : Fake<ICoreWebView2WebResourceResponse> {
    IStream* content = nullptr;
    int status = 0;
    std::string reason, headers;
};

int answered = 0;
int expected_answers = 0;
int focus_moves = 0;
int responses_made = 0;
HWND parent_window = nullptr;

void after_answers();

struct FakeArgs;

struct FakeDeferral final : Fake<ICoreWebView2Deferral> {
    FakeArgs* args = nullptr;
    HRESULT STDMETHODCALLTYPE Complete() override;
};

struct FakeArgs final : Fake<ICoreWebView2WebResourceRequestedEventArgs> {
    int number = 0;
    FakeRequest request;
    FakeDeferral deferral;
    FakeResponse* response = nullptr;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        *value = &request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        response = static_cast<FakeResponse*>(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
        deferral.args = this;
        *value = &deferral;
        return S_OK;
    }
};

// The runtime reads the body once the deferral completes.
HRESULT FakeDeferral::Complete() {
    if (args->response == nullptr) {
        log("answer " + std::to_string(args->number) + " none");
        return S_OK;
    }
    // A strict reader: S_FALSE is the end of the data, and the bytes that came with it are dropped.
    std::string body;
    STATSTG stat{};
    bool read_only = true;
    if (IStream* content = args->response->content) {
        // The runtime reads an agile stream on a thread of its own; any other on this one.
        IUnknown* agile = nullptr;
        const bool is_agile = SUCCEEDED(content->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile)));
        if (agile != nullptr) agile->Release();
        const auto read_all = [content, &body] {
            char chunk[65536];
            ULONG read = 0;
            while (content->Read(chunk, sizeof chunk, &read) == S_OK && read > 0) body.append(chunk, read);
        };
        if (is_agile) {
            std::thread(read_all).join();
        } else {
            read_all();
        }
        log("body " + std::to_string(args->number) + (is_agile ? " read on another thread" : " read on the calling thread"));
        content->Stat(&stat, STATFLAG_NONAME);
        ULONG written = 0;
        read_only = content->Write("x", 1, &written) == STG_E_ACCESSDENIED;
    }
    std::ofstream(folder_of_this_dll() + "body-" + std::to_string(args->number) + ".bin", std::ios::binary) << body;
    std::string headers = args->response->headers;
    for (std::size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos;) headers.replace(at, 2, "|");
    log("answer " + std::to_string(args->number) + " " + std::to_string(args->response->status) + " " +
        args->response->reason + " [" + headers + "] size " + std::to_string(stat.cbSize.QuadPart) +
        (read_only ? " read-only" : " writable"));
    if (++answered == expected_answers) later([] { after_answers(); });
    return S_OK;
}

// The arguments of an event about an address; a null address is one the runtime fails to give.
template <class Interface>
struct FakeUriArgs : Fake<Interface> {
    std::optional<std::wstring> uri;
    explicit FakeUriArgs(const wchar_t* address) {
        if (address != nullptr) uri = address;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        if (!uri) return E_FAIL;
        *value = co_string(*uri);
        return S_OK;
    }
};

struct FakeNavigationArgs final : FakeUriArgs<ICoreWebView2NavigationStartingEventArgs> {
    FakeNavigationArgs(const wchar_t* address, bool by_user) : FakeUriArgs(address), user_initiated(by_user) {}
    bool user_initiated;
    bool cancelled = false;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = user_initiated;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel;
        return S_OK;
    }
};

struct FakeNewWindowArgs final : FakeUriArgs<ICoreWebView2NewWindowRequestedEventArgs> {
    FakeNewWindowArgs(const wchar_t* address, bool by_user) : FakeUriArgs(address), user_initiated(by_user) {}
    bool user_initiated;
    bool handled = false;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = user_initiated;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

// A message the page posted: a string, or (as_json) anything else.
struct FakeMessageArgs final : Fake<ICoreWebView2WebMessageReceivedEventArgs> {
    std::wstring source, message;
    bool as_json = false;
    FakeMessageArgs(std::wstring s, std::wstring m, bool json) : source(std::move(s)), message(std::move(m)), as_json(json) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = co_string(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (as_json) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        *value = co_string(message);
        return S_OK;
    }
};

struct FakeProcessFailedArgs final : Fake<ICoreWebView2ProcessFailedEventArgs> {
    ProcessFailedKind kind;
    explicit FakeProcessFailedArgs(ProcessFailedKind k) : kind(k) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* value) override {
        *value = kind;
        return S_OK;
    }
};

template <class Handler>
HRESULT keep(Handler* value, Handler*& slot, EventRegistrationToken* token, const char* name) {
    value->AddRef();  // kept, as the runtime keeps it
    slot = value;
    token->value = 1;
    log(std::string(name) + " handler added");
    return S_OK;
}

// Where a request comes from, for the filters: "shared-worker:" and
// "service-worker:" before an address in VORPEL_FAKE_WEBVIEW2_REQUESTS.
struct RequestSource {
    unsigned kind;
    const char* prefix;
    const char* name;
};
constexpr RequestSource REQUEST_SOURCES[] = {
    {WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER, "shared-worker:", "a shared worker"},
    {WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER, "service-worker:", "a service worker"},
};

int follow_navigations = 0;  // over every webview the program builds
void fail_process(ProcessFailedKind kind, const char* event);

struct FakeWebview final : Fake<ICoreWebView2_22> {
    FakeSettings settings;
    bool closed = false;  // its browser process has exited
    unsigned caught_sources = 0;  // the request sources the program's filters cover
    ICoreWebView2WebResourceRequestedEventHandler* handler = nullptr;
    ICoreWebView2NavigationStartingEventHandler* navigation_handler = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* new_window_handler = nullptr;
    ICoreWebView2ProcessFailedEventHandler* process_failed_handler = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* message_handler = nullptr;
    bool navigated = false;
    std::wstring source;  // the document shown now
    int scripts_added = 0;
    int scripts_executed = 0;

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = co_string(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* value,
                                                     EventRegistrationToken* token) override {
        return keep(value, message_handler, token, "web message");
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        const int number = scripts_added++;
        const std::string text = utf8(script);
        std::ofstream(folder_of_this_dll() + "document-start-" + std::to_string(number) + ".js", std::ios::binary) << text;
        log("document-start script " + std::to_string(number) + " size " + std::to_string(text.size()) +
            (navigated ? " after" : " before") + " the first navigation");
        handler->AddRef();
        later([handler, number] {
            log("document-start script " + std::to_string(number) + " added");
            handler->Invoke(S_OK, L"script-id");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        const int number = scripts_executed++;
        std::ofstream(folder_of_this_dll() + "script-" + std::to_string(number) + ".js", std::ios::binary) << utf8(script);
        log("execute script " + std::to_string(number) + " in " + utf8(source.c_str()));
        if (handler != nullptr) {
            handler->AddRef();
            later([handler] { handler->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* value,
                                                     EventRegistrationToken* token) override {
        return keep(value, navigation_handler, token, "navigation");
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* value,
                                                     EventRegistrationToken* token) override {
        return keep(value, new_window_handler, token, "new window");
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* value,
                                                EventRegistrationToken* token) override {
        return keep(value, process_failed_handler, token, "process failed");
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        *value = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_WEBVIEW_22 && environment("VORPEL_FAKE_WEBVIEW2_RUNTIME") != "old") {
            *object = this;
            return S_OK;
        }
        return Fake::QueryInterface(iid, object);
    }
    // The first filter covers the page, its dedicated workers and its same-origin frames.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
        log("filter " + utf8(uri) + " context " + std::to_string(context));
        caught_sources |= WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, WebResourceContext context, WebResourceRequestSourceKinds kinds) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(kinds));
        log("filter " + utf8(uri) + " context " + std::to_string(context) + " sources " + hex);
        caught_sources |= kinds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* value,
                                                       EventRegistrationToken* token) override {
        value->AddRef();  // kept, as the runtime keeps it
        handler = value;
        token->value = 1;
        log("handler added");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed) {
            log("navigate on a closed webview");
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        log("navigate " + utf8(uri));
        source = uri;
        if (environment("VORPEL_FAKE_WEBVIEW2") == "follow") {
            RECT place{};
            ::GetWindowRect(parent_window, &place);
            log("window at " + std::to_string(place.left) + " " + std::to_string(place.top) + " size " +
                std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top));
            // The new target's page: its renderer crashes, then (reloaded) the whole
            // browser process exits, and once the page is back the user closes the window.
            switch (++follow_navigations) {
                case 2: later([] { fail_process(PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, "renderer exits"); }); break;
                case 3: later([] { fail_process(PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, "browser exits"); }); break;
                case 4: later([] { ::PostMessageW(parent_window, WM_CLOSE, 0, 0); }); break;
            }
        }
        // Reloads after a crash: the page's requests were answered before.
        if (std::exchange(navigated, true)) return S_OK;
        std::vector<std::wstring> uris{uri};
        const std::string extra = environment("VORPEL_FAKE_WEBVIEW2_REQUESTS");
        for (std::size_t start = 0; start < extra.size();) {
            const std::size_t end = std::min(extra.find(' ', start), extra.size());
            if (end > start) uris.push_back(wide(extra.substr(start, end - start)));
            start = end + 1;
        }
        answered = 0;
        expected_answers = static_cast<int>(uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i) {
            auto* args = new FakeArgs();
            args->number = static_cast<int>(i);
            const RequestSource* from = nullptr;
            for (const auto& source : REQUEST_SOURCES) {
                if (utf8(uris[i].c_str()).starts_with(source.prefix)) from = &source;
            }
            args->request.uri = from != nullptr ? uris[i].substr(std::string(from->prefix).size()) : uris[i];
            later([this, args, from] {
                const std::string line = "request " + std::to_string(args->number) + " " + utf8(args->request.uri.c_str());
                const unsigned kind = from != nullptr ? from->kind : WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
                if ((caught_sources & kind) == 0) {
                    // No filter of the program's covers it: the runtime would send it to the network.
                    log(line + " from " + (from != nullptr ? from->name : "the page") + " not caught");
                    if (++answered == expected_answers) later([] { after_answers(); });
                    return;
                }
                log(line + (from != nullptr ? std::string(" from ") + from->name : std::string()));
                handler->Invoke(this, args);
            });
        }
        return S_OK;
    }
};

struct FakeController final : Fake<ICoreWebView2Controller> {
    FakeWebview webview;
    double zoom = 1.0;
    HRESULT STDMETHODCALLTYPE Close() override {
        log("controller closed");
        webview.closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* value) override {
        *value = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
        zoom = value;
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", value);
        log(std::string("zoom ") + text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        log(std::string("visible ") + (visible ? "yes" : "no"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        log("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " + std::to_string(bounds.right) +
            " " + std::to_string(bounds.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
        ++focus_moves;
        log("focus " + std::to_string(reason));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        log("parent moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        *value = &webview;
        return S_OK;
    }
};

struct FakeEnvironment final : Fake<ICoreWebView2Environment> {
    FakeController controller;
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        RECT client{};
        ::GetClientRect(parent, &client);
        wchar_t title[256] = {};
        ::GetWindowTextW(parent, title, 256);
        log("controller for \"" + utf8(title) + "\" client " + std::to_string(client.right) + "x" +
            std::to_string(client.bottom) + (::IsWindowVisible(parent) ? " visible" : " hidden"));
        parent_window = parent;
        const std::string mode = environment("VORPEL_FAKE_WEBVIEW2");
        if (mode == "close-while-creating") ::PostMessageW(parent, WM_CLOSE, 0, 0);
        if (mode == "quit-while-creating") ::PostQuitMessage(0);
        handler->AddRef();
        later([this, handler] { handler->Invoke(S_OK, &controller); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        if (++responses_made == 1 && environment("VORPEL_FAKE_WEBVIEW2") == "response-fails") {
            log("response refused");
            *response = nullptr;
            return E_OUTOFMEMORY;
        }
        auto* fake = new FakeResponse();
        if (content != nullptr) content->AddRef();
        fake->content = content;
        fake->status = status;
        fake->reason = utf8(reason);
        fake->headers = utf8(headers);
        *response = fake;
        return S_OK;
    }
};

// A new one each time the program creates the environment (after the browser process exited).
FakeEnvironment* the_environment = nullptr;
int browser_exits = 0;

// The fake browsers this process has started that are still running (each
// stays a few seconds), from the system's list of processes.
int running_browsers() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"fake_browser.exe") == 0) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

constexpr const wchar_t* FAKE_LINKS[] = {
    L"https://developer.chrome.com/docs/devtools/", L"http://devtools.localhost/js_app.html?reloaded",
    L"file:///c:/windows/win.ini", L"http://127.0.0.1:1/elsewhere", nullptr};
constexpr const wchar_t* FAKE_NEW_WINDOWS[] = {L"https://nodejs.org/api/", L"javascript:alert(1)"};
// What a script of the page does by itself: the same kinds of address, started by no user.
constexpr const wchar_t* FAKE_SCRIPT_LINKS[] = {L"https://script.example/navigated"};
constexpr const wchar_t* FAKE_SCRIPT_NEW_WINDOWS[] = {L"https://script.example/opened"};

HWND other_window = nullptr;

// One line of page_commands.txt:
//   post SOURCE TEXT       the page at SOURCE posts the string TEXT (to the end of the line)
//   post-json SOURCE TEXT  the same, posted as JSON rather than as a string
//   show ADDRESS           the view shows ADDRESS from now on (no navigation events)
//   activate-other         another program's window comes to the foreground
//   foreground             logs whether the program's window is in the foreground
//   mark TEXT              logs TEXT (once it shows, every command before it has run)
//   close                  the user closes the window
void run_page_command(const std::string& line) {
    FakeWebview& webview = the_environment->controller.webview;
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "post" || command == "post-json") {
        const auto split = rest.find(' ');
        const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
        webview.message_handler->Invoke(&webview, new FakeMessageArgs(wide(rest.substr(0, split)), wide(text), command == "post-json"));
    } else if (command == "show") {
        webview.source = wide(rest);
    } else if (command == "activate-other") {
        other_window = ::CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                         nullptr, nullptr, nullptr, nullptr);
        ::SetForegroundWindow(other_window);
        log(std::string("other program ") + (::GetForegroundWindow() == other_window ? "in front" : "behind"));
    } else if (command == "foreground") {
        log(std::string("foreground ") + (::GetForegroundWindow() == parent_window ? "program" : "other"));
    } else if (command == "mark") {
        log("mark " + rest);
    } else if (command == "close") {
        ::PostMessageW(parent_window, WM_CLOSE, 0, 0);
    } else {
        log("unknown page command " + line);
    }
}

// Runs the next line the test has appended, every 50 ms. One at a time: what
// the program posted to itself on a command is done before the next one runs.
void follow_page_commands() {
    static std::size_t lines_done = 0;
    ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        std::ifstream commands(folder_of_this_dll() + "page_commands.txt", std::ios::binary);
        std::string line;
        for (std::size_t number = 0; std::getline(commands, line); ++number) {
            // Only whole lines: the test may be writing the last one now.
            if (commands.eof() || number < lines_done) continue;
            ++lines_done;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run_page_command(line);
            return;
        }
    });
}

// A process of the current webview's fails, as the runtime reports it.
void fail_process(ProcessFailedKind kind, const char* event) {
    FakeWebview& webview = the_environment->controller.webview;
    log(event);
    webview.process_failed_handler->Invoke(&webview, new FakeProcessFailedArgs(kind));
}

// What the user and the page do once the page is up; then the user closes the window.
void after_answers() {
    FakeWebview& webview = the_environment->controller.webview;
    const std::string mode = environment("VORPEL_FAKE_WEBVIEW2");
    // The window stays open until the program navigates to a new target, or
    // (the program was asked to end while it built the webview) for good.
    if (mode == "follow" || mode == "close-while-creating" || mode == "quit-while-creating") return;
    if (mode == "browser-exits") {
        const std::string wanted = environment("VORPEL_FAKE_BROWSER_EXITS");
        if (browser_exits < (wanted.empty() ? 1 : std::stoi(wanted))) {
            ++browser_exits;
            log("browser exits");
            webview.process_failed_handler->Invoke(&webview, new FakeProcessFailedArgs(PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
            return;
        }
    }
    if (mode == "page") {
        follow_page_commands();
        return;
    }
    if (mode == "crash") {
        for (int i = 0; i < 5; ++i) {
            log("renderer exits");
            webview.process_failed_handler->Invoke(&webview, new FakeProcessFailedArgs(PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
        }
    }
    if (mode == "links") {
        // A browser started from inside a handler is running when the handler returns;
        // one started after it has returned is not yet, since this callback still runs.
        int started_inside = 0;
        // The script's first: a browser wrongly started for them would be seen before the user's.
        for (const bool by_user : {false, true}) {
            for (const wchar_t* uri : by_user ? std::span<const wchar_t* const>(FAKE_LINKS) : std::span<const wchar_t* const>(FAKE_SCRIPT_LINKS)) {
                auto* args = new FakeNavigationArgs(uri, by_user);
                const int before = running_browsers();
                webview.navigation_handler->Invoke(&webview, args);
                started_inside += running_browsers() - before;
                log("navigation " + (uri != nullptr ? utf8(uri) : std::string("(unreadable)")) +
                    (args->cancelled ? " cancelled" : " allowed"));
            }
            for (const wchar_t* uri : by_user ? std::span<const wchar_t* const>(FAKE_NEW_WINDOWS) : std::span<const wchar_t* const>(FAKE_SCRIPT_NEW_WINDOWS)) {
                auto* args = new FakeNewWindowArgs(uri, by_user);
                const int before = running_browsers();
                webview.new_window_handler->Invoke(&webview, args);
                started_inside += running_browsers() - before;
                log("new window " + utf8(uri) + (args->handled ? " handled" : " not handled"));
            }
        }
        log("browsers started inside handlers " + std::to_string(started_inside));
    }

    // The user switches to another window and back.
    const int focus_before = focus_moves;
    HWND other = ::CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                   nullptr, nullptr, nullptr, nullptr);
    ::SetActiveWindow(other);
    const bool other_active = ::GetActiveWindow() == other;
    const int focus_while_away = focus_moves;
    ::SetActiveWindow(parent_window);
    log(std::string("activation away ") + (other_active ? "done" : "failed") + ", focus " +
        (focus_while_away == focus_before ? "kept" : "moved") + " away, " +
        (focus_moves > focus_while_away ? "moved" : "kept") + " back");
    ::DestroyWindow(other);

    // The window is dragged to a monitor of another scale; the system suggests its new rectangle.
    RECT suggested{120, 90, 1320, 990};
    ::SendMessageW(parent_window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    ::GetWindowRect(parent_window, &now);
    log("dpi changed window " + std::to_string(now.left) + " " + std::to_string(now.top) + " " + std::to_string(now.right) +
        " " + std::to_string(now.bottom));

    // The user moves and resizes the window, then closes it.
    ::SetWindowPos(parent_window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::SetWindowPos(parent_window, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    ::GetClientRect(parent_window, &client);
    log("resized client " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    ::PostMessageW(parent_window, WM_CLOSE, 0, 0);
}

HRESULT create_environment(const std::string& call, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::string mode = environment("VORPEL_FAKE_WEBVIEW2");
    log(call + " mode " + (mode.empty() ? "serve" : mode));
    if (const std::string name = environment("VORPEL_FAKE_BARE_NAME_DLL"); !name.empty()) {
        const HMODULE loaded = ::LoadLibraryW(wide(name).c_str());
        log("bare-name load " + name + (loaded != nullptr ? " loaded" : " refused"));
    }
    if (mode == "refuse") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    handler->AddRef();
    if (mode == "environment-fails") {
        later([handler] { handler->Invoke(E_ACCESSDENIED, nullptr); });
    } else {
        the_environment = new FakeEnvironment();
        later([handler] { handler->Invoke(S_OK, the_environment); });
    }
    return S_OK;
}

}  // namespace

#ifdef VORPEL_FAKE_RUNTIME_CLIENT
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment(std::string("create internal check ") + (check_running_instance ? "yes" : "no") +
                                  " runtime-type " + std::to_string(runtime_type) + " user-data " +
                                  utf8(user_data_folder) + " options " + (options == nullptr ? "<null>" : "set"),
                              handler);
}
#else
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment("create browser " + utf8(browser_folder) + " user-data " + utf8(user_data_folder) +
                                  " options " + (options == nullptr ? "<null>" : "set"),
                              handler);
}
#endif
