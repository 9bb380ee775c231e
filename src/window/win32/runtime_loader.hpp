#pragma once
// Starting the WebView2 runtime. With a WebView2Loader.dll beside the
// executable, that loader does it. Otherwise the program finds the runtime as
// Microsoft's loader would and calls the runtime's client DLL itself, so that
// the .exe alone is enough: a fixed-version runtime in the folder that
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or the BrowserExecutableFolder policy
// names; else the installed channels in EdgeUpdate's registrations (stable,
// beta, dev, canary, or the other way round by WEBVIEW2_RELEASE_CHANNEL_PREFERENCE
// or the ReleaseChannelPreference policy; per user before per machine).
// DLLs come only from the executable's folder, the runtime's folder and the
// system folder, never from the current directory.

#include "platform/platform_result.hpp"
#include "window/win32/webview2_interfaces.hpp"

namespace vorpel::window {

// Starts creating the browser environment with `user_data_folder`; `handler`
// is called later from this thread's message dispatching. The error says
// whether the runtime is not installed or the loader failed, with the system's result.
platform::PlatformResult<void> start_environment_creation(
    const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace vorpel::window
