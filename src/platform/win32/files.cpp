/*
 * Creates, flushes and replaces files, and deletes registered files when the process ends. The
 * registered paths sit in one list behind a mutex, because Windows runs the console handler on a
 * thread of its own while other threads may add or drop paths. A path goes in through
 * remove_at_exit, comes out through keep_at_exit, and whatever is left is deleted by
 * remove_files_at_exit or by the console handler.
 */
#include "platform/files.hpp"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/retry.hpp"
#include "platform/win32/system_error.hpp"

namespace vorpel::platform {
namespace {

// A virus scanner or an indexer may hold a new file open for a moment.
constexpr int REPLACE_ATTEMPTS = 20;
constexpr DWORD REPLACE_PAUSE_MS = 50;

std::mutex removed_lock;
std::vector<std::wstring> removed_at_exit;

// Deletes what it can and ignores failures, such as a file already gone. The list is kept, so a
// second run merely tries the same paths again.
void remove_registered() {
    const std::lock_guard lock(removed_lock);
    for (const auto& path : removed_at_exit) ::DeleteFileW(path.c_str());
}

// Ctrl+C, Ctrl+Break, the console window closed, logoff, shutdown: the
// default handler then ends the process.
BOOL WINAPI on_console_event(DWORD) {
    remove_registered();
    return FALSE;
}

PlatformResult<void> failure(DWORD code) { return std::unexpected(system_error_text(code)); }

}  // namespace

// CREATE_NEW makes the existence check and the creation one step: an existing file is an error and
// stays untouched.
PlatformResult<void> create_new_file(const std::filesystem::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    ::CloseHandle(file);
    return {};
}

PlatformResult<void> flush_file_to_disk(const std::filesystem::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    const BOOL flushed = ::FlushFileBuffers(file);
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    ::CloseHandle(file);
    if (!flushed) return failure(code);
    return {};
}

// Only the three refusals that another program's open handle can cause are retried; any other code
// ends the attempts at once. A move to another volume fails, since MOVEFILE_COPY_ALLOWED is not
// given.
PlatformResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    const DWORD code = retry_passing_refusals(
        [&]() -> unsigned long {
            // One step: the old file is replaced, never deleted before.
            if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
            return ::GetLastError();
        },
        [](unsigned long refusal) {
            return refusal == ERROR_ACCESS_DENIED || refusal == ERROR_SHARING_VIOLATION || refusal == ERROR_LOCK_VIOLATION;
        },
        REPLACE_ATTEMPTS, [] { ::Sleep(REPLACE_PAUSE_MS); });
    if (code != 0) return failure(code);
    return {};
}

void remove_at_exit(const std::filesystem::path& path) {
    // A static's initialiser runs once, even with several threads, so the handler is installed on
    // the first registration only.
    static const bool watching = ::SetConsoleCtrlHandler(&on_console_event, TRUE) != 0;
    (void)watching;
    const std::lock_guard lock(removed_lock);
    removed_at_exit.push_back(path.native());
}

void keep_at_exit(const std::filesystem::path& path) {
    const std::lock_guard lock(removed_lock);
    // Drops every entry equal to the path. The comparison is of exact text, so the path must be
    // spelled as it was when registered.
    std::erase(removed_at_exit, path.native());
}

void remove_files_at_exit() { remove_registered(); }

}  // namespace vorpel::platform
