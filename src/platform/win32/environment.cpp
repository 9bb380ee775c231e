#include "platform/environment.hpp"

#include <windows.h>

#include "text/utf16.hpp"

namespace vorpel::platform {

std::optional<std::string> environment_variable(const char* name) {
    const std::u16string wide_name = text::utf8_to_utf16(name);
    const auto* name_pointer = reinterpret_cast<const wchar_t*>(wide_name.c_str());
    std::u16string value(64, u'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(name_pointer, reinterpret_cast<wchar_t*>(value.data()), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, but empty
        }
        // A value that did not fit reports the size it needs, its terminator included.
        if (length < value.size()) {
            value.resize(length);
            return text::utf16_to_utf8(value);
        }
        value.resize(length);
    }
}

}  // namespace vorpel::platform
