/*
 * Turns Windows error codes into UTF-8 text for messages. system_message gets the system's
 * wording; system_error_text and hresult_text both call it, put in words of their own when it
 * comes back empty, and add the code in decimal or hexadecimal.
 */
#include "platform/win32/system_error.hpp"

#include <windows.h>

#include "text/utf16.hpp"
#include "text/hex.hpp"

namespace vorpel::platform {

std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return {};
    std::u16string_view text(reinterpret_cast<const char16_t*>(buffer), length);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.remove_suffix(1);
    // The view points into the buffer FormatMessageW allocated, so the conversion comes before
    // LocalFree. Text that does not convert gives an empty message, and the callers' fallback
    // words take over.
    std::string message = text::utf16_to_utf8(text).value_or(std::string());
    ::LocalFree(buffer);
    return message;
}

std::string system_error_text(std::uint32_t code) {
    std::string message = system_message(code);
    if (message.empty()) message = "unknown system error";
    return message + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(long result) {
    const auto code = static_cast<std::uint32_t>(result);
    std::string message = system_message(code);
    if (message.empty()) message = "unknown error";
    return message + " (HRESULT 0x" + text::hex_text(code, 8) + ")";
}

}  // namespace vorpel::platform
