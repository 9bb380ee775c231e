/*
 * Resolves the WinHTTP functions by name at run time into one table of pointers, which callers
 * reach through a single shared result that holds either the full table or an error text.
 */
#include "window/win32/winhttp_api.hpp"

#include <string>

#include "platform/win32/dll.hpp"

namespace vorpel::window {
namespace {

platform::PlatformResult<WinHttp> load_winhttp() {
    const auto dll = platform::Dll::load_system(L"winhttp.dll");
    if (!dll) return std::unexpected(dll.error());
    WinHttp api{};
    std::string missing;
    // The slot's own type selects the function type for the lookup, so a slot paired with the
    // wrong name would still compile.
    auto take = [&]<class Function>(Function& slot, const char* name) {
        if (auto function = dll->function<Function>(name)) {
            slot = *function;
        } else if (missing.empty()) {
            // Later lookups still run, but only the first failure is kept: if the second and fifth
            // names fail, the error is the second's.
            missing = function.error();
        }
    };
    take(api.open, "WinHttpOpen");
    take(api.close_handle, "WinHttpCloseHandle");
    take(api.crack_url, "WinHttpCrackUrl");
    take(api.connect, "WinHttpConnect");
    take(api.open_request, "WinHttpOpenRequest");
    take(api.set_option, "WinHttpSetOption");
    take(api.set_status_callback, "WinHttpSetStatusCallback");
    take(api.add_request_headers, "WinHttpAddRequestHeaders");
    take(api.send_request, "WinHttpSendRequest");
    take(api.receive_response, "WinHttpReceiveResponse");
    take(api.query_headers, "WinHttpQueryHeaders");
    take(api.query_data_available, "WinHttpQueryDataAvailable");
    take(api.read_data, "WinHttpReadData");
    take(api.websocket_complete_upgrade, "WinHttpWebSocketCompleteUpgrade");
    take(api.websocket_send, "WinHttpWebSocketSend");
    take(api.websocket_receive, "WinHttpWebSocketReceive");
    take(api.websocket_close, "WinHttpWebSocketClose");
    // All or nothing: one missing function rejects the whole table, so callers never see a slot
    // left null by a failed lookup.
    if (!missing.empty()) return std::unexpected(missing);
    return api;
}

}  // namespace

const platform::PlatformResult<WinHttp>& winhttp_api() {
    // Initialised on the first call, with concurrent first callers waiting for it; a failure is
    // kept too and not retried during the run.
    static const platform::PlatformResult<WinHttp> api = load_winhttp();
    return api;
}

}  // namespace vorpel::window
