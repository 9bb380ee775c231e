#pragma once
// The folder of the running executable, where the program looks for
// WebView2Loader.dll and where the runtime keeps its profile by default.

#include <windows.h>

#include <string>

namespace vorpel::window {

// The folder's full path, ending in a backslash.
inline std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length;
    while ((length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    path.erase(path.find_last_of(L"\\/") + 1);
    return path;
}

}  // namespace vorpel::window
