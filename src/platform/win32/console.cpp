/*
 * Writes UTF-8 text to standard output or standard error and, when the program has a console to
 * itself, shows a report in a message box. write_console picks the route: UTF-16 through
 * WriteConsoleW for a console on another code page, unchanged bytes for a UTF-8 console, file or
 * pipe. Both routes loop until the text is used up and stop at the first system error.
 */
#include "platform/console.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "text/utf16.hpp"
#include "platform/win32/system_error.hpp"

namespace vorpel::platform {
namespace {

// GetConsoleMode succeeds only on console handles, so a stream redirected to a file or pipe gives
// false.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

PlatformResult<void> write_wide(HANDLE handle, std::string_view text) {
    const std::u16string wide = text::utf8_to_utf16(text);
    std::u16string_view rest = wide;
    while (!rest.empty()) {
        // Long text goes out in pieces: 20000 UTF-16 units become 8192, 8192 and 3616.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) {
            return std::unexpected(system_error_text(::GetLastError()));
        }
        rest.remove_prefix(written);
    }
    return {};
}

PlatformResult<void> write_bytes(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), INT_MAX));
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr)) {
            return std::unexpected(system_error_text(::GetLastError()));
        }
        text.remove_prefix(written);
    }
    return {};
}

}  // namespace

PlatformResult<void> write_console(ConsoleStream stream, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(stream == ConsoleStream::standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // A program without this stream drops the text and reports success.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
    // A console on another code page would garble UTF-8: give it UTF-16.
    if (is_console(handle) && ::GetConsoleOutputCP() != CP_UTF8) return write_wide(handle, text);
    return write_bytes(handle, text);
}

void show_report_if_console_closes(std::string_view report) {
    // One process on the console, this one: nobody started us from a console
    // that stays open after we end.
    DWORD processes[2];
    // Two slots are enough: with more processes the call returns the larger count, and on failure
    // 0, so both leave without a box.
    if (::GetConsoleProcessList(processes, 2) != 1) return;
    const std::u16string text = text::utf8_to_utf16(report);
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"vorpel_inspector", MB_OK | MB_ICONERROR);
}

}  // namespace vorpel::platform
