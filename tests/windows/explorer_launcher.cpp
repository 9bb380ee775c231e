// Test helper: starts a console program as Explorer does, in a console of its
// own, and reports the message box the program shows before it ends:
//   explorer_launcher.exe [--shared-console] <program.exe> [arguments...]
// With --shared-console the program shares this launcher's console instead,
// as when started from a command prompt. Prints "message box TITLE" and the
// box's text, or "no message box"; presses OK; the exit status is the program's.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
    DWORD process_id;
    HWND box = nullptr;
};

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, 16);
    if (owner != search->process_id || std::wstring(class_name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
    search->box = window;
    return FALSE;
}

std::string utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring text_of(HWND window) {
    std::wstring text(::GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(::GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const bool shared = argc > 1 && std::wstring(argv[1]) == L"--shared-console";
    if (shared) ++first;
    if (argc <= first) {
        std::fprintf(stderr, "usage: explorer_launcher [--shared-console] <program> [arguments...]\n");
        return 2;
    }
    std::wstring line;
    for (int i = first; i < argc; ++i) line += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    if (shared) ::AllocConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(argv[first], line.data(), nullptr, nullptr, FALSE, shared ? 0 : CREATE_NEW_CONSOLE, nullptr, nullptr,
                          &startup, &process)) {
        std::fprintf(stderr, "explorer_launcher: CreateProcessW failed: %lu\n", ::GetLastError());
        return 2;
    }
    Search search{process.dwProcessId};
    while (::WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        ::EnumWindows(&find_box, reinterpret_cast<LPARAM>(&search));
        if (search.box == nullptr) continue;
        // The box's text is its static control's, id 0xFFFF.
        std::printf("message box %s\n%s\n", utf8(text_of(search.box)).c_str(),
                    utf8(text_of(::GetDlgItem(search.box, 0xFFFF))).c_str());
        std::fflush(stdout);
        ::PostMessageW(search.box, WM_COMMAND, IDOK, 0);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        break;
    }
    if (search.box == nullptr) std::printf("no message box\n");
    DWORD status = 2;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
