#include "window/win32/runtime_loader.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/win32/dll.hpp"
#include "platform/win32/registry_key.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "window/win32/executable_folder.hpp"

namespace vorpel::window {
namespace {

constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
// EdgeUpdate keeps the folder of the installed Evergreen runtime (stable
// channel) in this key's "EBWebView" value.
constexpr wchar_t CLIENT_STATE_KEY[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\arm64\\EmbeddedBrowserWebView.dll";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
#else
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\x86\\EmbeddedBrowserWebView.dll";
#endif

// Per machine, then per user; EdgeUpdate is a 32-bit program, so its keys
// are usually in the 32-bit view.
const std::pair<HKEY, REGSAM> REGISTRATIONS[] = {
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
    {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
    {HKEY_CURRENT_USER, KEY_WOW64_64KEY},
};

std::string narrow(const std::wstring& path) { return platform::narrow(path).value_or("<path not valid Unicode>"); }

std::string loader_failed(const std::string& what) { return "the WebView2 loader failed: " + what; }
std::string not_installed(const std::string& why) { return "the WebView2 runtime is not installed (" + why + ")"; }

bool file_exists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The exported function `name` of the DLL at `path`.
template <class Function>
platform::PlatformResult<Function> load_function(const std::wstring& path, const char* name) {
    auto function = platform::function_of<Function>(platform::Dll::load(path), name);
    if (!function) return std::unexpected(loader_failed(function.error()));
    return function;
}

std::optional<std::wstring> registered_runtime_folder(HKEY root, REGSAM view) {
    const auto key = platform::RegistryKey::open(root, CLIENT_STATE_KEY, view);
    auto folder = key ? key->string_value(RUNTIME_FOLDER_VALUE) : std::nullopt;
    if (!folder || folder->empty()) return std::nullopt;
    return folder;
}

platform::PlatformResult<void> start_with_loader(const std::wstring& path, const wchar_t* user_data_folder,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    auto create = load_function<CreateEnvironmentWithOptions>(path, CREATE_ENVIRONMENT_EXPORT);
    if (!create) return std::unexpected(create.error());
    if (const HRESULT r = (*create)(nullptr, user_data_folder, nullptr, handler); FAILED(r)) {
        return std::unexpected(loader_failed(std::string(CREATE_ENVIRONMENT_EXPORT) + " failed: " + platform::hresult_text(r)));
    }
    return {};
}

platform::PlatformResult<void> start_with_installed_runtime(const wchar_t* user_data_folder,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    std::optional<std::wstring> missing;
    for (const auto& [root, view] : REGISTRATIONS) {
        auto folder = registered_runtime_folder(root, view);
        if (!folder) continue;
        std::wstring path = *folder;
        if (!path.ends_with(L'\\') && !path.ends_with(L'/')) path += L'\\';
        path += CLIENT_DLL;
        // A registration left behind by an uninstalled runtime: try the next one.
        if (!file_exists(path)) {
            if (!missing) missing = path;
            continue;
        }
        auto create = load_function<CreateEnvironmentInternal>(path, CREATE_ENVIRONMENT_INTERNAL_EXPORT);
        if (!create) return std::unexpected(create.error());
        if (const HRESULT r = (*create)(true, RUNTIME_TYPE_INSTALLED, user_data_folder, nullptr, handler); FAILED(r)) {
            return std::unexpected(
                loader_failed(std::string(CREATE_ENVIRONMENT_INTERNAL_EXPORT) + " failed: " + platform::hresult_text(r)));
        }
        return {};
    }
    if (missing) return std::unexpected(not_installed(narrow(*missing) + " does not exist"));
    return std::unexpected(not_installed("no EdgeUpdate registration of the Evergreen runtime"));
}

}  // namespace

platform::PlatformResult<void> start_environment_creation(
    const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring beside = executable_folder() + LOADER_DLL;
    if (file_exists(beside)) return start_with_loader(beside, user_data_folder, handler);
    return start_with_installed_runtime(user_data_folder, handler);
}

}  // namespace vorpel::window
