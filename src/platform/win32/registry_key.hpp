#pragma once
// A registry key opened for reading its values; closed when it goes.

#include <windows.h>

#include <optional>
#include <string>

namespace vorpel::platform {

class RegistryKey {
public:
    // The key at `path` under `root` (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, …)
    // in the registry view `view` (KEY_WOW64_32KEY or KEY_WOW64_64KEY); nothing
    // when it does not exist or may not be read.
    static std::optional<RegistryKey> open(HKEY root, const wchar_t* path, REGSAM view);

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&&) = delete;
    ~RegistryKey();

    // The string value `name` (REG_SZ), without its terminating null; nothing
    // when the key has no value of that name and type.
    std::optional<std::wstring> string_value(const wchar_t* name) const;

    // The number value `name` (REG_DWORD); nothing when the key has no value
    // of that name and type.
    std::optional<DWORD> dword_value(const wchar_t* name) const;

private:
    explicit RegistryKey(HKEY key) : key_(key) {}

    HKEY key_;
};

}  // namespace vorpel::platform
