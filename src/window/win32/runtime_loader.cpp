#include "window/win32/runtime_loader.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/win32/dll.hpp"
#include "platform/win32/registry_key.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "window/runtime_version.hpp"
#include "window/win32/executable_folder.hpp"

namespace vorpel::window {
namespace {

constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\arm64\\EmbeddedBrowserWebView.dll";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
#else
constexpr wchar_t CLIENT_DLL[] = L"EBWebView\\x86\\EmbeddedBrowserWebView.dll";
#endif

// What an administrator or the user can set, as Microsoft's own loader reads
// it: the environment first, then the policy, whose value is named after the
// executable or "*" for every program.
constexpr char FOLDER_VARIABLE[] = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr char CHANNEL_VARIABLE[] = "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
constexpr wchar_t FOLDER_POLICY[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t CHANNEL_POLICY[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannelPreference";

// EdgeUpdate keeps each channel's folder in its client's "EBWebView" value;
// the WebView2 Runtime is the stable channel, then Edge Beta, Dev and Canary.
constexpr const wchar_t* CHANNEL_KEYS[] = {
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr wchar_t RUNTIME_FOLDER_VALUE[] = L"EBWebView";

// Per user, then per machine; EdgeUpdate is a 32-bit program, so its keys are
// usually in the 32-bit view.
const std::pair<HKEY, REGSAM> REGISTRATIONS[] = {
    {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
    {HKEY_CURRENT_USER, KEY_WOW64_64KEY},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
};
const HKEY POLICY_ROOTS[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

std::string narrow(const std::wstring& path) { return platform::narrow(path).value_or("<path not valid Unicode>"); }

std::string loader_failed(const std::string& what) { return "the WebView2 loader failed: " + what; }
std::string not_installed(const std::string& why) { return "the WebView2 runtime is not installed (" + why + ")"; }

bool file_exists(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring with_separator(std::wstring folder) {
    if (!folder.ends_with(L'\\') && !folder.ends_with(L'/')) folder += L'\\';
    return folder;
}

// An unset variable and an empty one are the same here.
std::wstring environment_variable(const char* name) { return platform::widen(platform::environment_variable(name).value_or("")); }

// The policy's value for this program: named after the executable, else "*";
// machine policy before user policy.
template <class Read>
auto policy_value(const wchar_t* key_path, Read read) -> decltype(read(std::declval<const platform::RegistryKey&>(), L"")) {
    const std::wstring own_name = executable_name();
    for (const HKEY root : POLICY_ROOTS) {
        const auto key = platform::RegistryKey::open(root, key_path, KEY_WOW64_64KEY);
        if (!key) continue;
        for (const wchar_t* name : {own_name.c_str(), L"*"}) {
            if (auto value = read(*key, name)) return value;
        }
    }
    return std::nullopt;
}

// A fixed-version runtime's folder, when one is set; relative to the executable's folder.
std::optional<std::wstring> fixed_runtime_folder() {
    std::wstring folder = environment_variable(FOLDER_VARIABLE);
    if (folder.empty()) {
        folder = policy_value(FOLDER_POLICY, [](const platform::RegistryKey& key, const wchar_t* name) {
                     return key.string_value(name);
                 }).value_or(L"");
    }
    if (folder.empty()) return std::nullopt;
    const bool absolute = folder.starts_with(L"\\\\") || (folder.size() > 2 && folder[1] == L':' &&
                                                           (folder[2] == L'\\' || folder[2] == L'/'));
    return absolute ? folder : executable_folder() + folder;
}

// Canary first instead of stable when the user or the policy prefers the least stable channel.
bool least_stable_first() {
    const std::wstring chosen = environment_variable(CHANNEL_VARIABLE);
    if (!chosen.empty()) return chosen == L"1";
    const auto policy = policy_value(CHANNEL_POLICY, [](const platform::RegistryKey& key, const wchar_t* name) {
        if (auto number = key.dword_value(name)) return std::optional<bool>(*number == 1);
        if (auto text = key.string_value(name)) return std::optional<bool>(*text == L"1");
        return std::optional<bool>();
    });
    return policy.value_or(false);
}

// The exported function `name` of the DLL at `path`.
template <class Function>
platform::PlatformResult<Function> load_function(const std::wstring& path, const char* name) {
    auto function = platform::function_of<Function>(platform::Dll::load(path), name);
    if (!function) return std::unexpected(loader_failed(function.error()));
    return function;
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

platform::PlatformResult<void> start_client(CreateEnvironmentInternal create, int runtime_type, const wchar_t* user_data_folder,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (const HRESULT r = create(true, runtime_type, user_data_folder, nullptr, handler); FAILED(r)) {
        return std::unexpected(
            loader_failed(std::string(CREATE_ENVIRONMENT_INTERNAL_EXPORT) + " failed: " + platform::hresult_text(r)));
    }
    return {};
}

platform::PlatformResult<void> start_fixed_runtime(const std::wstring& folder, const wchar_t* user_data_folder,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring path = with_separator(folder) + CLIENT_DLL;
    if (!file_exists(path)) return std::unexpected(not_installed("the fixed-version runtime " + narrow(path) + " does not exist"));
    auto create = load_function<CreateEnvironmentInternal>(path, CREATE_ENVIRONMENT_INTERNAL_EXPORT);
    if (!create) return std::unexpected(create.error());
    return start_client(*create, RUNTIME_TYPE_FIXED_VERSION, user_data_folder, handler);
}

// Every channel's registrations in turn; one that is gone, too old or whose
// DLL does not load is passed over for the next. The first such problem is
// the one reported when none is left.
platform::PlatformResult<void> start_with_installed_runtime(const wchar_t* user_data_folder,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    std::vector<const wchar_t*> channels(std::begin(CHANNEL_KEYS), std::end(CHANNEL_KEYS));
    if (least_stable_first()) channels.assign(std::rbegin(CHANNEL_KEYS), std::rend(CHANNEL_KEYS));
    std::optional<std::string> first_problem;
    const auto passed_over = [&first_problem](std::string problem) {
        if (!first_problem) first_problem = std::move(problem);
    };
    for (const wchar_t* channel : channels) {
        for (const auto& [root, view] : REGISTRATIONS) {
            const auto key = platform::RegistryKey::open(root, channel, view);
            const auto folder = key ? key->string_value(RUNTIME_FOLDER_VALUE) : std::nullopt;
            if (!folder || folder->empty()) continue;
            const std::wstring path = with_separator(*folder) + CLIENT_DLL;
            // A registration left behind by an uninstalled runtime.
            if (!file_exists(path)) {
                passed_over(not_installed(narrow(path) + " does not exist"));
                continue;
            }
            const auto version = runtime_version_of_folder(narrow(*folder));
            if (version && !is_usable_runtime(*version)) {
                passed_over(not_installed("the runtime in " + narrow(*folder) + " is older than version " +
                                          runtime_version_text(OLDEST_USABLE_RUNTIME)));
                continue;
            }
            auto create = load_function<CreateEnvironmentInternal>(path, CREATE_ENVIRONMENT_INTERNAL_EXPORT);
            if (!create) {
                passed_over(create.error());
                continue;
            }
            return start_client(*create, RUNTIME_TYPE_INSTALLED, user_data_folder, handler);
        }
    }
    if (first_problem) return std::unexpected(*first_problem);
    return std::unexpected(not_installed("no EdgeUpdate registration of the Evergreen runtime"));
}

}  // namespace

platform::PlatformResult<void> start_environment_creation(
    const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring beside = executable_folder() + LOADER_DLL;
    if (file_exists(beside)) return start_with_loader(beside, user_data_folder, handler);
    if (const auto fixed = fixed_runtime_folder()) return start_fixed_runtime(*fixed, user_data_folder, handler);
    return start_with_installed_runtime(user_data_folder, handler);
}

}  // namespace vorpel::window
