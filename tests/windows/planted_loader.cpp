// A DLL planted in the current directory (as WebView2Loader.dll, or under a
// name the runtime loads by itself): loading it at all leaves planted.mark
// beside it. The program must never load it.

#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring mark(path, length);
    mark.erase(mark.find_last_of(L"\\/") + 1);
    mark += L"planted.mark";
    const HANDLE file = ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return TRUE;
}
