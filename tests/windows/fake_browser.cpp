// Stands in for the default web browser: appends the address it was started
// with (its command line after the program) to opened.txt beside itself, then
// stays three seconds.

#include <windows.h>

#include <string>

int wmain() {
    std::wstring line = ::GetCommandLineW();
    // The program's own path comes first, quoted.
    const auto end = line.starts_with(L"\"") ? line.find(L'"', 1) + 1 : line.find(L' ');
    line = end == std::wstring::npos || end >= line.size() ? std::wstring() : line.substr(end + 1);

    wchar_t path[MAX_PATH];
    std::wstring log(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
    log.erase(log.find_last_of(L"\\/") + 1);
    log += L"opened.txt";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
    text += "\n";
    // Browsers started together append side by side: each write is one whole line at the end.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) ::Sleep(20);
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    // Still running for a while, as a browser would be, so that the program's
    // double can see whether it was started before a handler returned.
    ::Sleep(3000);
    return 0;
}
