#include "window/win32/user_data_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/environment.hpp"
#include "platform/win32/dll.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vorpel::window {
namespace {

constexpr char FOLDER_VARIABLE[] = "WEBVIEW2_USER_DATA_FOLDER";

// An unset variable and an empty one are the same here.
std::wstring environment_variable(const char* name) { return platform::widen(platform::environment_variable(name).value_or("")); }

// shell32 is loaded from the system folder when the window opens, not at start.
platform::PlatformResult<std::wstring> local_app_data() {
    using GetKnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    const auto get_path = platform::function_of<GetKnownFolderPath>(platform::Dll::load_system(L"shell32.dll"),
                                                                    "SHGetKnownFolderPath");
    if (!get_path) return std::unexpected(get_path.error());
    PWSTR path = nullptr;
    const HRESULT result = (*get_path)(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path);
    std::wstring folder = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
    ::CoTaskMemFree(path);
    if (FAILED(result)) {
        return std::unexpected("the local application data folder is unknown: " + platform::hresult_text(result));
    }
    return folder;
}

}  // namespace

platform::PlatformResult<std::wstring> user_data_folder() {
    if (std::wstring chosen = environment_variable(FOLDER_VARIABLE); !chosen.empty()) return chosen;
    auto folder = local_app_data();
    if (!folder) return folder;
    for (const wchar_t* part : {L"\\vorpel_inspector", L"\\WebView2"}) {
        *folder += part;
        ::CreateDirectoryW(folder->c_str(), nullptr);  // the runtime reports a folder it cannot use
    }
    return folder;
}

}  // namespace vorpel::window
