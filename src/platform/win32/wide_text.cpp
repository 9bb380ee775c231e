#include "platform/win32/wide_text.hpp"

#include "text/utf16.hpp"

namespace vorpel::platform {

// wchar_t is a UTF-16 code unit on Windows: the text is viewed, not copied, as char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::string> narrow(std::wstring_view text) {
    return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring widen(std::string_view text) {
    const std::u16string wide = text::utf8_to_utf16(text);
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace vorpel::platform
