#pragma once
// The running executable's path and folder: where the program looks for
// WebView2Loader.dll, and the name that WebView2 policies are set under.

#include <windows.h>

#include <string>

namespace vorpel::window {

inline std::wstring executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length;
    while ((length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    return path;
}

// The folder's full path, ending in a backslash.
inline std::wstring executable_folder() {
    std::wstring path = executable_path();
    path.erase(path.find_last_of(L"\\/") + 1);
    return path;
}

// The file name alone: vorpel_inspector.exe, or whatever the copy is called.
inline std::wstring executable_name() {
    const std::wstring path = executable_path();
    return path.substr(path.find_last_of(L"\\/") + 1);
}

}  // namespace vorpel::window
