/*
 * Tests RegistryKey against the live registry: values are written with plain Win32 calls under one
 * key of the current user, then read back through the class. The fixture deletes that key around
 * each test, so the first write has to create it.
 */
#include "platform/win32/registry_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorpel::platform {
namespace {

constexpr wchar_t TEST_KEY[] = L"Software\\vorpel_inspector_registry_key_test";

// A key of the test's own under HKEY_CURRENT_USER, removed at the end.
class RegistryKeyTest : public testing::Test {
protected:
    // Clears what an interrupted run left behind; a missing key only makes the ignored call fail.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, TEST_KEY); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, TEST_KEY); }

    // ASSERT_EQ returns from this helper alone, so after a failed write the test body still runs
    // on.
    static void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, TEST_KEY, name, type, data, size), ERROR_SUCCESS);
    }
    // The size is in bytes and counts the terminator, so an empty string stores 2 bytes.
    static void set_string(const wchar_t* name, const std::wstring& value) {
        set(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
};

TEST_F(RegistryKeyTest, ReadsStringValues) {
    // Takes 10002 bytes with its terminator, to exercise a long read.
    const std::wstring long_value(5000, L'x');
    set_string(L"folder", L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\1.0");
    set_string(L"empty", L"");
    set_string(L"long", long_value);
    const DWORD number = 7;
    set(L"number", REG_DWORD, &number, sizeof number);

    const auto key = RegistryKey::open(HKEY_CURRENT_USER, TEST_KEY, KEY_WOW64_64KEY);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->string_value(L"folder"), L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\1.0");
    EXPECT_EQ(key->string_value(L"empty"), L"");
    EXPECT_EQ(key->string_value(L"long"), long_value);
    EXPECT_EQ(key->string_value(L"number"), std::nullopt);  // not a string
    EXPECT_EQ(key->string_value(L"missing"), std::nullopt);
    EXPECT_EQ(key->dword_value(L"number"), 7u);
    EXPECT_EQ(key->dword_value(L"folder"), std::nullopt);  // not a number
    EXPECT_EQ(key->dword_value(L"missing"), std::nullopt);
}

TEST_F(RegistryKeyTest, AMissingKeyDoesNotOpen) {
    // Nothing has been written since SetUp deleted the key.
    EXPECT_FALSE(RegistryKey::open(HKEY_CURRENT_USER, TEST_KEY, KEY_WOW64_64KEY));
    EXPECT_FALSE(RegistryKey::open(HKEY_CURRENT_USER, L"Software\\vorpel no such key\\anywhere", KEY_WOW64_32KEY));
}

}  // namespace
}  // namespace vorpel::platform
