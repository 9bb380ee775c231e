#pragma once
#include <cstdint>
#include <string>

namespace vorpel::platform {

// "{FormatMessageW text} (os error {code})", the text without its line break.
std::string system_error_text(std::uint32_t code);

// The system's text for a code, without its line break; empty when it has none.
std::string system_message(std::uint32_t code);

// "{system text} (HRESULT 0x{8 hex digits})", for a failed COM call.
std::string hresult_text(long result);

}  // namespace vorpel::platform
