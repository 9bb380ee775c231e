// The default browser through the shell. shell32 is loaded on first use, from
// the system folder, so that runs which never open a link do not pay for it.

#include "window/external_browser.hpp"

#include <windows.h>

#include <string>

#include "platform/utf16.hpp"

namespace vorpel::window {

void open_in_default_browser(std::string_view address) {
    using ShellExecute = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) return;
    const auto execute = reinterpret_cast<ShellExecute>(reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteW")));
    if (execute == nullptr) return;
    const std::u16string wide = platform::utf8_to_utf16(address);
    execute(nullptr, L"open", reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vorpel::window
