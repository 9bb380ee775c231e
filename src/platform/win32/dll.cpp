#include "platform/win32/dll.hpp"

#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vorpel::platform {
namespace {

// A loaded DLL's own imports come from its folder and the system folder only.
constexpr DWORD SAFE_SEARCH = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

std::string name_of(std::wstring_view path) { return narrow(path).value_or("<path not valid Unicode>"); }

}  // namespace

PlatformResult<Dll> Dll::load(const std::wstring& path) {
    if (HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, SAFE_SEARCH)) return Dll(module, name_of(path));
    const DWORD error = ::GetLastError();
    return std::unexpected("cannot load " + name_of(path) + ": " + system_error_text(error));
}

PlatformResult<Dll> Dll::load_system(const wchar_t* name) {
    if (HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return Dll(module, name_of(name));
    const DWORD error = ::GetLastError();
    return std::unexpected("cannot load " + name_of(name) + ": " + system_error_text(error));
}

PlatformResult<Dll> Dll::loaded(const wchar_t* name) {
    if (HMODULE module = ::GetModuleHandleW(name)) return Dll(module, name_of(name));
    const DWORD error = ::GetLastError();
    return std::unexpected(name_of(name) + " is not loaded: " + system_error_text(error));
}

PlatformResult<void*> Dll::find(const char* name) const {
    // Through void*: a FARPROC cast straight to another function type draws a warning.
    if (auto* address = reinterpret_cast<void*>(::GetProcAddress(module_, name))) return address;
    return std::unexpected(name_ + " has no " + name);
}

}  // namespace vorpel::platform
