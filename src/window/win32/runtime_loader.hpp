#pragma once
// Starting the WebView2 runtime. With a WebView2Loader.dll beside the
// executable, that loader does it; otherwise the program finds the installed
// Evergreen runtime from its EdgeUpdate registration and calls the runtime's
// client DLL itself, so that the .exe alone is enough on a machine that has
// the runtime. DLLs come only from the executable's folder, the runtime's
// folder and the system folder, never from the current directory.

#include "platform/platform_result.hpp"
#include "window/win32/webview2_interfaces.hpp"

namespace vorpel::window {

// Starts creating the browser environment with `user_data_folder` (null: the
// runtime's default); `handler` is called later from this thread's message
// dispatching. The error says whether the runtime is not installed or the
// loader failed, with the system's result.
platform::PlatformResult<void> start_environment_creation(
    const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace vorpel::window
