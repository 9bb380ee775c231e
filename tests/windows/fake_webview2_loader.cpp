// A test double of WebView2Loader.dll, built on the program's own WebView2
// declarations, so that the host's creation sequence, settings, routing and
// responder run under Wine. It writes what the host did to
// fake_webview2.log beside itself, and each response body to body-N.bin.
//
// VORPEL_FAKE_WEBVIEW2 chooses the runtime's behaviour:
//   serve (default)       create everything, request the first address and
//                         VORPEL_FAKE_WEBVIEW2_REQUESTS (space-separated), then
//                         move, resize and close the window once every request is answered
//   refuse                CreateCoreWebView2EnvironmentWithOptions fails at once
//   environment-fails     the environment's completion reports E_ACCESSDENIED
//   close-while-creating  a close request arrives before the controller exists
//   follow                like serve, but the window stays open until the
//                         program navigates a second time (a new target), then
//                         is closed; each navigation logs the window's place

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "window/win32/webview2_interfaces.hpp"

namespace {

using namespace vorpel::webview2;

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

struct FakeSettings final : Fake<ICoreWebView2Settings9> {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_SETTINGS4 || iid == IID_SETTINGS5 || iid == IID_SETTINGS6 || iid == IID_SETTINGS9) {
            *object = this;
            return S_OK;
        }
        return Fake::QueryInterface(iid, object);
    }
    static HRESULT set(const char* name, BOOL value) {
        log(std::string("setting ") + name + " " + (value ? "on" : "off"));
        return S_OK;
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
    HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL v) override {
        return set("IsNonClientRegionSupportEnabled", v);
    }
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
HWND parent_window = nullptr;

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
    std::string body;
    char chunk[65536];
    ULONG read = 0;
    while (SUCCEEDED(args->response->content->Read(chunk, sizeof chunk, &read)) && read > 0) body.append(chunk, read);
    STATSTG stat{};
    args->response->content->Stat(&stat, STATFLAG_NONAME);
    ULONG written = 0;
    const bool read_only = args->response->content->Write("x", 1, &written) == STG_E_ACCESSDENIED;
    std::ofstream(folder_of_this_dll() + "body-" + std::to_string(args->number) + ".bin", std::ios::binary) << body;
    std::string headers = args->response->headers;
    for (std::size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos;) headers.replace(at, 2, "|");
    log("answer " + std::to_string(args->number) + " " + std::to_string(args->response->status) + " " +
        args->response->reason + " [" + headers + "] size " + std::to_string(stat.cbSize.QuadPart) +
        (read_only ? " read-only" : " writable"));
    if (++answered == expected_answers && environment("VORPEL_FAKE_WEBVIEW2") != "follow") {
        // The user moves and resizes the window, then closes it.
        ::SetWindowPos(parent_window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetWindowPos(parent_window, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        ::GetClientRect(parent_window, &client);
        log("resized client " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
        ::PostMessageW(parent_window, WM_CLOSE, 0, 0);
    }
    return S_OK;
}

struct FakeWebview final : Fake<ICoreWebView2> {
    FakeSettings settings;
    ICoreWebView2WebResourceRequestedEventHandler* handler = nullptr;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        *value = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
        log("filter " + utf8(uri) + " context " + std::to_string(context));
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
    int navigations = 0;

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log("navigate " + utf8(uri));
        if (environment("VORPEL_FAKE_WEBVIEW2") == "follow") {
            RECT place{};
            ::GetWindowRect(parent_window, &place);
            log("window at " + std::to_string(place.left) + " " + std::to_string(place.top) + " size " +
                std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top));
            if (++navigations == 2) later([] { ::PostMessageW(parent_window, WM_CLOSE, 0, 0); });
        }
        std::vector<std::wstring> uris{uri};
        const std::string extra = environment("VORPEL_FAKE_WEBVIEW2_REQUESTS");
        for (std::size_t start = 0; start < extra.size();) {
            const std::size_t end = std::min(extra.find(' ', start), extra.size());
            if (end > start) uris.push_back(wide(extra.substr(start, end - start)));
            start = end + 1;
        }
        expected_answers = static_cast<int>(uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i) {
            auto* args = new FakeArgs();
            args->number = static_cast<int>(i);
            args->request.uri = uris[i];
            later([this, args] {
                log("request " + std::to_string(args->number) + " " + utf8(args->request.uri.c_str()));
                handler->Invoke(this, args);
            });
        }
        return S_OK;
    }
};

struct FakeController final : Fake<ICoreWebView2Controller> {
    FakeWebview webview;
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
        if (environment("VORPEL_FAKE_WEBVIEW2") == "close-while-creating") ::PostMessageW(parent, WM_CLOSE, 0, 0);
        handler->AddRef();
        later([this, handler] { handler->Invoke(S_OK, &controller); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        auto* fake = new FakeResponse();
        content->AddRef();
        fake->content = content;
        fake->status = status;
        fake->reason = utf8(reason);
        fake->headers = utf8(headers);
        *response = fake;
        return S_OK;
    }
};

FakeEnvironment the_environment;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::string mode = environment("VORPEL_FAKE_WEBVIEW2");
    log("create browser " + utf8(browser_folder) + " user-data " + utf8(user_data_folder) + " options " +
        (options == nullptr ? "<null>" : "set") + " mode " + (mode.empty() ? "serve" : mode));
    if (mode == "refuse") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    handler->AddRef();
    if (mode == "environment-fails") {
        later([handler] { handler->Invoke(E_ACCESSDENIED, nullptr); });
    } else {
        later([handler] { handler->Invoke(S_OK, &the_environment); });
    }
    return S_OK;
}
