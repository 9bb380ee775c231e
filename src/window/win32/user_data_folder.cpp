#include "window/win32/user_data_folder.hpp"

#include <windows.h>

#include "window/win32/executable_folder.hpp"

namespace vorpel::window {
namespace {

// Creating a file is the only sure test: access rights, a read-only volume
// and folder redirection all show there.
bool can_write_in(const std::wstring& folder) {
    const std::wstring probe = folder + L"vorpel_inspector.probe." + std::to_wstring(::GetCurrentProcessId());
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

std::wstring local_app_data() {
    std::wstring value(MAX_PATH, L'\0');
    DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length > value.size()) {
        value.resize(length);
        length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    }
    value.resize(length < value.size() ? length : 0);
    return value;
}

}  // namespace

std::optional<std::wstring> user_data_folder() {
    if (can_write_in(executable_folder())) return std::nullopt;
    std::wstring folder = local_app_data();
    if (folder.empty()) return std::nullopt;
    for (const wchar_t* part : {L"\\vorpel_inspector", L"\\WebView2"}) {
        folder += part;
        ::CreateDirectoryW(folder.c_str(), nullptr);  // the runtime reports a folder it cannot use
    }
    return folder;
}

}  // namespace vorpel::window
