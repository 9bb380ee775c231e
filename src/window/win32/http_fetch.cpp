/*
 * Runs GET requests through WinHTTP's asynchronous mode and reports each to its observer.
 * HttpSession opens one session at the first fetch and posts the start of every HttpFetch, which
 * then moves one step per notification: send, receive the response, ask for data, read, ask again,
 * until zero bytes or a failure. WinHTTP's callback only copies what a notification holds and
 * posts it, so that a started fetch changes its state in posted calls alone. finish tells the
 * observer and closes the handles; the request's closing notification then deletes the fetch.
 */
#include "window/win32/http_fetch.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/win32/wide_text.hpp"
#include "window/win32/winhttp_api.hpp"

namespace vorpel::window {

namespace {

using embedder::HttpFetchObserver;

// Both the buffer's size and the most one read takes. With 150000 bytes available, the first read
// asks for 65536 and later rounds fetch the rest.
constexpr DWORD READ_SIZE = 64 * 1024;
constexpr std::string_view STOPPED = "the fetch was stopped";

// Text that cannot be converted becomes empty, so a failed conversion never ends a fetch.
std::string narrow(std::wstring_view text) { return platform::narrow(text).value_or(std::string()); }

// WinHTTP's own codes (12xxx) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(const char* call, DWORD code) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast below and the LocalFree. When no text is found the length is 0 and the fallback wording
    // is used.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view message(buffer, length);
    // System messages end in a line break, which would separate the text from the code added after
    // it.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    std::string text = std::string(call) + " failed: " + (message.empty() ? "WinHTTP error" : narrow(message));
    if (buffer != nullptr) ::LocalFree(buffer);
    return text + " (os error " + std::to_string(code) + ")";
}

// Call it directly after the failing call: another system call in between may overwrite the
// thread's last error.
std::string last_error_text(const char* call) { return winhttp_error_text(call, ::GetLastError()); }

// The name of the WinHTTP call an asynchronous failure belongs to.
const char* failed_call(DWORD_PTR api) {
    switch (api) {
        case API_RECEIVE_RESPONSE: return "WinHttpReceiveResponse";
        case API_QUERY_DATA_AVAILABLE: return "WinHttpQueryDataAvailable";
        case API_READ_DATA: return "WinHttpReadData";
        case API_SEND_REQUEST: return "WinHttpSendRequest";
        default: return "WinHTTP";
    }
}

// "Name: value" lines after the status line; a header the server repeated comes once per line.
embedder::HeaderList parse_headers(std::string_view raw) {
    embedder::HeaderList headers;
    bool status_line = true;
    while (!raw.empty()) {
        const auto end = raw.find("\r\n");
        const std::string_view line = raw.substr(0, end);
        raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 2);
        // True for the first line only, which is the status line.
        if (std::exchange(status_line, false)) continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

// What a notification carries, copied on WinHTTP's thread before it is posted.
struct Notification {
    // The status tells which of the other fields are filled; the rest stay 0.
    DWORD status = 0;
    DWORD size = 0;  // bytes available or read
    DWORD_PTR failed_api = 0;
    DWORD error = 0;
};

// One fetch, driven on the main thread. It deletes itself once WinHTTP has
// let go of its request handle (the handle's last notification).
class HttpFetch {
public:
    // The WinHTTP table and the call queue are held by reference and must outlive the fetch, up to
    // its closing notification.
    HttpFetch(const WinHttp& api, const MainThreadCalls& calls, std::shared_ptr<HttpFetchObserver> observer)
        : api_(api), calls_(calls), observer_(std::move(observer)) {}

    // On the main thread, from the dispatching. May delete the fetch.
    void start(HINTERNET session, const std::string& address, const embedder::HeaderList& headers) {
        if (auto failure = open_request(session, address, headers)) {
            finish(std::move(failure));
            // This can still be read after finish has closed the handle, because the deletion
            // comes as a posted call of its own.
            if (!closing_is_told_) delete this;  // no handle will tell us when to go
            return;
        }
        if (!api_.send_request(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  reinterpret_cast<DWORD_PTR>(this))) {
            // A call refused at once is reported here; one that fails later arrives as a
            // REQUEST_ERROR notification.
            finish(last_error_text("WinHttpSendRequest"));
        }
    }

    // May run on a thread of WinHTTP's, and what the information pointer refers to need not last
    // beyond the call, so the values are copied out here.
    static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
        auto* fetch = reinterpret_cast<HttpFetch*>(context);
        if (fetch == nullptr) return;
        Notification notification{status};
        if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && information != nullptr) {
            notification.size = *static_cast<DWORD*>(information);
        } else if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            // Here the count is in the length, as the information pointer refers to the buffer
            // that was read into; for DATA_AVAILABLE it points to the count itself.
            notification.size = length;
        } else if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && information != nullptr) {
            const auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(information);
            notification.failed_api = result->dwResult;
            notification.error = result->dwError;
        }
        // The bare pointer holds because HANDLE_CLOSING is the handle's last notification and the
        // fetch is deleted only when that one is handled, after those posted before it.
        fetch->calls_.post([fetch, notification] { fetch->handle(notification); });
    }

private:
    // Gives the failing step's text, or nothing on success. What was opened before a failure stays
    // in the members for finish to close.
    std::optional<std::string> open_request(HINTERNET session, const std::string& address,
                                            const embedder::HeaderList& headers) {
        const std::wstring wide_address = platform::widen(address);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks for a pointer into wide_address instead of a
        // copy. The parts are not zero-terminated, so each is read with its length.
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        // Knows http and https only.
        if (!api_.crack_url(wide_address.c_str(), 0, 0, &parts)) return last_error_text("WinHttpCrackUrl");
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        // The fragment stays with the page.
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        // For "/a?x=1#top" the extra part is "?x=1#top", and "/a?x=1" is what gets requested.
        extra = extra.substr(0, extra.find(L'#'));
        path += extra;
        if (path.empty()) path = L"/";

        connection_ = api_.connect(session, host.c_str(), parts.nPort, 0);
        if (connection_ == nullptr) return last_error_text("WinHttpConnect");
        // The port alone does not turn on TLS; without this flag an https address would be spoken
        // to in plain HTTP.
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        request_ = api_.open_request(connection_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (request_ == nullptr) return last_error_text("WinHttpOpenRequest");
        // From here on the handle's notifications, its closing included, find this fetch.
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
        // Comes before the callback is set: on_status drops a notification without a context, and
        // a dropped closing would leave the fetch undeleted.
        if (!api_.set_option(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            return last_error_text("WinHttpSetOption");
        }
        // ALL_COMPLETIONS does not include HANDLE_CLOSING, so it is named as well; the deletion
        // depends on it.
        if (api_.set_status_callback(request_, &HttpFetch::on_status,
                                       WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING,
                                       0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            return last_error_text("WinHttpSetStatusCallback");
        }
        // A failure from here on, such as a refused header, leaves the deletion to the closing
        // notification instead of start.
        closing_is_told_ = true;
        for (const auto& [name, value] : headers) {
            // A line break would smuggle in a header of its own.
            if ((name + value).find_first_of("\r\n") != std::string::npos || name.empty()) continue;
            const std::wstring line = platform::widen(name + ": " + value);
            // A length of -1 means zero-terminated. ADD with REPLACE puts the value in place of an
            // earlier one of that name, so the last of two equal names stands.
            if (!api_.add_request_headers(request_, line.c_str(), static_cast<DWORD>(-1L),
                                            WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
                return last_error_text("WinHttpAddRequestHeaders");
            }
        }
        return std::nullopt;
    }

    void handle(const Notification& notification) {
        // Must come before the observer check: finish has emptied observer_ by now, and the early
        // return would skip the deletion.
        if (notification.status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
            delete this;
            return;
        }
        if (!observer_) return;  // finished already; what was under way is let go
        switch (notification.status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                if (!api_.receive_response(request_, nullptr)) finish(last_error_text("WinHttpReceiveResponse"));
                break;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                observer_->started(response_start());
                ask_for_data();
                break;
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
                // Zero bytes available marks the end of the body, which is the successful finish.
                if (notification.size == 0) {
                    finish(std::nullopt);
                } else if (!api_.read_data(request_, buffer_.data(), std::min(notification.size, READ_SIZE), nullptr)) {
                    finish(last_error_text("WinHttpReadData"));
                }
                break;
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                if (notification.size == 0) {
                    finish(std::nullopt);
                } else if (!observer_->received(std::string_view(buffer_.data(), notification.size))) {
                    // The observer ends a fetch by returning false, and is still told that it
                    // finished, with this reason.
                    finish(std::string(STOPPED));
                } else {
                    ask_for_data();
                }
                break;
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                finish(winhttp_error_text(failed_call(notification.failed_api), notification.error));
                break;
            default:
                break;
        }
    }

    // Called only after the headers or a completed read, so one read at a time uses buffer_. The
    // answer comes as DATA_AVAILABLE.
    void ask_for_data() {
        if (!api_.query_data_available(request_, nullptr)) finish(last_error_text("WinHttpQueryDataAvailable"));
    }

    embedder::HttpFetchStart response_start() {
        embedder::HttpFetchStart start;
        DWORD status = 0;
        DWORD size = sizeof status;
        if (api_.query_headers(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                  &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            start.status = static_cast<int>(status);
        }
        // The first query has no buffer and only yields the size in bytes, terminator included;
        // the second reports it without. Ten characters give 22, then 20, and the resize cuts the
        // terminator off.
        size = 0;
        api_.query_headers(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                              &size, WINHTTP_NO_HEADER_INDEX);
        if (size > 0) {
            std::wstring raw(size / sizeof(wchar_t), L'\0');
            if (api_.query_headers(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                      WINHTTP_NO_HEADER_INDEX)) {
                raw.resize(size / sizeof(wchar_t));
                start.headers = parse_headers(narrow(raw));
            }
        }
        return start;
    }

    // Tells the observer once, then lets go of the handles; the request's
    // closing notification deletes the fetch.
    void finish(std::optional<std::string> failure) {
        // Emptied before the call, so that a second finish or a late notification finds no
        // observer; the local copy keeps it alive meanwhile.
        if (const auto observer = std::exchange(observer_, nullptr)) observer->finished(std::move(failure));
        // The members are cleared as the handles close, so finishing again closes nothing twice.
        if (request_ != nullptr) api_.close_handle(std::exchange(request_, nullptr));
        if (connection_ != nullptr) api_.close_handle(std::exchange(connection_, nullptr));
    }

    const WinHttp& api_;
    const MainThreadCalls& calls_;
    std::shared_ptr<HttpFetchObserver> observer_;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    bool closing_is_told_ = false;  // the request's closing notification will come
    // WinHTTP writes here until READ_COMPLETE, so the buffer lives in the fetch, which stays until
    // the handle's last notification.
    std::array<char, READ_SIZE> buffer_{};
};

}  // namespace

HttpSession::HttpSession(const MainThreadCalls& calls) : calls_(calls) {}

HttpSession::~HttpSession() {
    // A session exists only after open has set api_, so the pointer is valid here.
    if (session_ != nullptr) api_->close_handle(session_);
}

// Empty text means the session is ready. After a failure session_ stays null, and the next fetch
// tries again.
std::string HttpSession::open() {
    if (session_ != nullptr) return {};
    const auto& api = winhttp_api();
    if (!api) return api.error();
    api_ = &*api;
    // The system's proxy settings where the system has them (Windows 8.1 on), else WinHTTP's own.
    for (const DWORD access : {DWORD{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY}, DWORD{WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}}) {
        // The ASYNC flag carries over to the handles made from this session; without it the calls
        // would block the main thread.
        session_ = api_->open(L"vorpel_inspector", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session_ != nullptr) return {};
    }
    return last_error_text("WinHttpOpen");
}

void HttpSession::fetch(const std::string& address, const embedder::HeaderList& headers,
                        std::shared_ptr<embedder::HttpFetchObserver> observer) {
    if (auto failure = open(); !failure.empty()) {
        // Still told from the dispatching, as every other outcome is.
        calls_.post([observer, failure] { observer->finished(failure); });
        return;
    }
    // The fetch owns itself from here on. The posted call holds copies of the address and headers,
    // as the caller's may be gone when it runs.
    auto* fetch = new HttpFetch(*api_, calls_, observer);
    calls_.post([fetch, session = session_, address, headers] { fetch->start(session, address, headers); });
}

}  // namespace vorpel::window
