// Test helper: starts a program with a command line given verbatim, so that
// the tests control every quote, backslash and UTF-16 unit the program sees.
//   raw_launcher.exe <program.exe> <file holding the command line as UTF-16LE>
// Standard handles are passed on (standard output as no handle at all when
// VORPEL_LAUNCH_WITHOUT_STDOUT is set); the exit status is the program's.

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_launcher <program> <command-line file>\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring line(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    const std::string program_narrow = argv[1];
    const std::wstring program(program_narrow.begin(), program_narrow.end());  // an ASCII path

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    for (auto [which, slot] : {std::pair{STD_INPUT_HANDLE, &startup.hStdInput}, std::pair{STD_OUTPUT_HANDLE, &startup.hStdOutput},
                               std::pair{STD_ERROR_HANDLE, &startup.hStdError}}) {
        *slot = ::GetStdHandle(which);
        if (*slot != nullptr && *slot != INVALID_HANDLE_VALUE) ::SetHandleInformation(*slot, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    if (::GetEnvironmentVariableW(L"VORPEL_LAUNCH_WITHOUT_STDOUT", nullptr, 0) != 0) startup.hStdOutput = nullptr;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "raw_launcher: CreateProcessW failed: %lu\n", ::GetLastError());
        return 2;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
