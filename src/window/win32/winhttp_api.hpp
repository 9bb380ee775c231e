#pragma once
// The WinHTTP functions the window calls (HTTP fetches for the page, WebSocket
// connections to debug targets), taken from winhttp.dll on first use: runs that
// use neither never load it.

#include <windows.h>
#include <winhttp.h>

#include "platform/platform_result.hpp"

namespace vorpel::window {

struct WinHttp {
    decltype(&::WinHttpOpen) open;
    decltype(&::WinHttpCloseHandle) close_handle;
    decltype(&::WinHttpCrackUrl) crack_url;
    decltype(&::WinHttpConnect) connect;
    decltype(&::WinHttpOpenRequest) open_request;
    decltype(&::WinHttpSetOption) set_option;
    decltype(&::WinHttpSetStatusCallback) set_status_callback;
    decltype(&::WinHttpAddRequestHeaders) add_request_headers;
    decltype(&::WinHttpSendRequest) send_request;
    decltype(&::WinHttpReceiveResponse) receive_response;
    decltype(&::WinHttpQueryHeaders) query_headers;
    decltype(&::WinHttpQueryDataAvailable) query_data_available;
    decltype(&::WinHttpReadData) read_data;
    decltype(&::WinHttpWebSocketCompleteUpgrade) websocket_complete_upgrade;
    decltype(&::WinHttpWebSocketSend) websocket_send;
    decltype(&::WinHttpWebSocketReceive) websocket_receive;
    decltype(&::WinHttpWebSocketClose) websocket_close;
};

// The table, loaded once; or why winhttp.dll or one of its functions cannot be had.
const platform::PlatformResult<WinHttp>& winhttp_api();

}  // namespace vorpel::window
