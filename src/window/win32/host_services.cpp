// The embedder's services over the Win32 window: the common Save dialog, the
// clipboard, the shell and WinHTTP. Whatever may run a message loop of its
// own (a dialog, the shell) is posted first, so that it never runs inside a
// WebView2 event handler, and the caller's state is settled before it does.
// comdlg32 and shell32 are loaded on first use: most runs never save a file.

#include "window/host_services.hpp"

#include <windows.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/dll.hpp"
#include "platform/win32/wide_text.hpp"
#include "window/external_browser.hpp"
#include "window/win32/http_fetch.hpp"
#include "window/win32/main_thread_calls.hpp"
#include "window/win32/native_shell.hpp"

namespace vorpel::window {
namespace {

constexpr std::size_t LONGEST_PATH = 32767;
constexpr int CLIPBOARD_ATTEMPTS = 10;
constexpr DWORD CLIPBOARD_RETRY_MS = 20;

template <class Function>
platform::PlatformResult<Function> shell_function(const char* name) {
    return platform::function_of<Function>(platform::Dll::load_system(L"shell32.dll"), name);
}

// The last part of the frontend's name, without what Windows forbids in a file name.
std::wstring file_name_proposal(const std::string& suggested_name) {
    std::wstring name = platform::widen(suggested_name);
    if (const auto slash = name.find_last_of(L"/\\"); slash != std::wstring::npos) name.erase(0, slash + 1);
    for (wchar_t& c : name) {
        if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) c = L'_';
    }
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    return name.substr(0, 255);
}

// Where the first save of a run starts, as in a browser: the user's Downloads folder.
std::filesystem::path downloads_folder() {
    static const auto known_folder_path = shell_function<decltype(&::SHGetKnownFolderPath)>("SHGetKnownFolderPath");
    if (!known_folder_path) return {};
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED((*known_folder_path)(FOLDERID_Downloads, 0, nullptr, &path))) folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

std::optional<std::filesystem::path> ask_save_path(HWND owner, const std::string& suggested_name,
                                                   const std::filesystem::path& folder) {
    const std::wstring proposal = file_name_proposal(suggested_name);
    // A name typed without an extension gets the proposal's.
    const auto dot = proposal.find_last_of(L'.');
    const std::wstring extension = dot == std::wstring::npos || dot == 0 ? std::wstring() : proposal.substr(dot + 1);
    std::vector<wchar_t> file(LONGEST_PATH + 1, L'\0');
    proposal.copy(file.data(), LONGEST_PATH);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = L"All files (*.*)\0*.*\0";
    dialog.lpstrFile = file.data();
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    static const auto get_save_file_name = platform::function_of<decltype(&::GetSaveFileNameW)>(
        platform::Dll::load_system(L"comdlg32.dll"), "GetSaveFileNameW");
    // Cancelled, or the dialog could not open.
    if (!get_save_file_name || !(*get_save_file_name)(&dialog)) return std::nullopt;
    return std::filesystem::path(file.data());
}

void put_on_clipboard(HWND owner, const std::string& text) {
    const std::wstring wide_text = platform::widen(text);
    const SIZE_T size = (wide_text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) return;
    void* bytes = ::GlobalLock(memory);
    if (bytes == nullptr) {
        ::GlobalFree(memory);
        return;
    }
    std::memcpy(bytes, wide_text.c_str(), size);
    ::GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int attempt = 0; attempt < CLIPBOARD_ATTEMPTS && !(open = ::OpenClipboard(owner)); ++attempt) {
        ::Sleep(CLIPBOARD_RETRY_MS);
    }
    if (!open) {
        ::GlobalFree(memory);
        return;
    }
    ::EmptyClipboard();
    // Once set, the memory is the system's.
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
    ::CloseClipboard();
}

// Windows lets a program take the foreground only in some cases (the user
// was last active in it, ...); otherwise the taskbar button flashes until the
// user comes.
void raise_window(HWND window) {
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    if (::SetForegroundWindow(window)) return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    ::FlashWindowEx(&flash);
}

void show_in_folder(const std::filesystem::path& path) {
    static const auto item_from_path = shell_function<decltype(&::ILCreateFromPathW)>("ILCreateFromPathW");
    static const auto open_and_select = shell_function<decltype(&::SHOpenFolderAndSelectItems)>("SHOpenFolderAndSelectItems");
    static const auto execute = shell_function<decltype(&::ShellExecuteW)>("ShellExecuteW");
    if (item_from_path && open_and_select) {
        if (PIDLIST_ABSOLUTE item = (*item_from_path)(path.c_str())) {
            const HRESULT shown = (*open_and_select)(item, 0, nullptr, 0);
            ::CoTaskMemFree(item);  // what ILFree does
            if (SUCCEEDED(shown)) return;
        }
    }
    // The shell declined: Explorer opens the folder on the item all the same. A
    // quote, which no Windows path holds, would end the argument early.
    if (!execute || path.wstring().find(L'"') != std::wstring::npos) return;
    const std::wstring arguments = L"/select,\"" + path.wstring() + L"\"";
    (*execute)(nullptr, L"open", L"explorer.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL);
}

class Win32HostServices final : public WindowHostServices {
public:
    explicit Win32HostServices(HWND window) : window_(window), http_(calls_) {}

    void attach(Webview& webview) override { webview_ = &webview; }

    void run_script(const std::string& script) override {
        if (webview_ != nullptr) webview_->run_script(script);
    }

    void choose_save_path(const std::string& suggested_name,
                          std::function<void(std::optional<std::filesystem::path>)> chosen) override {
        calls_.post([this, suggested_name, chosen = std::move(chosen)] {
            if (last_folder_.empty()) last_folder_ = downloads_folder();
            auto path = ask_save_path(window_, suggested_name, last_folder_);
            if (path) last_folder_ = path->parent_path();
            chosen(std::move(path));
        });
    }

    void copy_text(const std::string& text) override { put_on_clipboard(window_, text); }

    void set_zoom_factor(double factor) override {
        if (webview_ != nullptr) webview_->set_zoom_factor(factor);
    }

    void bring_to_front() override { raise_window(window_); }

    void open_in_browser(const std::string& address) override {
        calls_.post([address] { open_in_default_browser(address); });
    }

    void show_item_in_folder(const std::filesystem::path& path) override {
        calls_.post([path] { show_in_folder(path); });
    }

    void fetch_http(const std::string& address, const embedder::HeaderList& headers,
                    std::shared_ptr<embedder::HttpFetchObserver> observer) override {
        http_.fetch(address, headers, std::move(observer));
    }

private:
    HWND window_;
    MainThreadCalls calls_;
    HttpSession http_;  // after calls_, which it posts to
    Webview* webview_ = nullptr;
    std::filesystem::path last_folder_;  // where the next Save dialog starts
};

}  // namespace

std::unique_ptr<WindowHostServices> make_host_services(Window& window) {
    auto* shell_window = dynamic_cast<Win32ShellWindow*>(&window);
    return std::make_unique<Win32HostServices>(shell_window != nullptr ? shell_window->handle() : nullptr);
}

}  // namespace vorpel::window
