#include "platform/backtrace.hpp"

#include <windows.h>

#include <cstdint>
#include <string>

#include "text/utf16.hpp"
#include "text/hex.hpp"

namespace vorpel::platform {
namespace {

std::string hex(std::uintptr_t value) { return "0x" + text::hex_text(value, 1, text::HexLetters::lower); }

// "module.exe+0x1234", the offset from the module's base: with the image base
// added, addr2line finds the source line in a build that kept its debug info.
std::string render_frame(void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return hex(reinterpret_cast<std::uintptr_t>(address));
    }
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    std::u16string_view name(reinterpret_cast<const char16_t*>(path), length);
    if (const auto slash = name.find_last_of(u"\\/"); slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
    return text::utf16_to_utf8(name).value_or("<module>") + "+" + hex(offset);
}

}  // namespace

std::string capture_backtrace() {
    void* frames[128];
    // Skip this function itself.
    const USHORT count = ::RtlCaptureStackBackTrace(1, 128, frames, nullptr);
    std::string rendered;
    for (USHORT i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        rendered += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": ";
        rendered += render_frame(frames[i]);
        rendered += '\n';
    }
    return rendered;
}

}  // namespace vorpel::platform
