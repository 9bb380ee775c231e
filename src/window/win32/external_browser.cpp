// The default browser through the shell. shell32 is loaded on first use, from
// the system folder, so that runs which never open a link do not pay for it.

#include "window/external_browser.hpp"

#include <windows.h>

#include <string>

#include "platform/win32/dll.hpp"
#include "platform/win32/wide_text.hpp"

namespace vorpel::window {

void open_in_default_browser(std::string_view address) {
    using ShellExecute = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static const auto execute =
        platform::function_of<ShellExecute>(platform::Dll::load_system(L"shell32.dll"), "ShellExecuteW");
    if (!execute) return;
    (*execute)(nullptr, L"open", platform::widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vorpel::window
