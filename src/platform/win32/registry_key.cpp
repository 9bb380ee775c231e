/*
 * Opens a registry key for reading and fetches string and number values from it. A RegistryKey
 * owns its handle: moving passes it on and leaves null behind, so the key is closed once.
 */
#include "platform/win32/registry_key.hpp"

#include <algorithm>
#include <utility>

namespace vorpel::platform {

std::optional<RegistryKey> RegistryKey::open(HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
    return RegistryKey(key);
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

RegistryKey::~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
}

std::optional<std::wstring> RegistryKey::string_value(const wchar_t* name) const {
    DWORD size = 0;  // in bytes, with the terminating null
    // With no buffer the call only reports the size needed; a missing value or another type fails
    // here and skips the loop.
    LSTATUS status = ::RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    std::wstring value;
    // Asked again while the value grows between the two calls.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        // One character more than reported: "abc" needs 8 bytes with its null, so the buffer gets
        // 8 / 2 + 1 = 5 characters, and 10 bytes are offered.
        value.resize(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = ::RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (status == ERROR_SUCCESS) {
            // Cuts at the first null. If there were none, find would give npos and min would keep
            // the full length.
            value.resize(std::min(value.find(L'\0'), value.size()));
            return value;
        }
    }
    return std::nullopt;
}

std::optional<DWORD> RegistryKey::dword_value(const wchar_t* name) const {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(key_, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return std::nullopt;
    return value;
}

}  // namespace vorpel::platform
