/*
 * Checks the Dll wrapper against real system calls: ways of obtaining a library, typed lookup of
 * its functions, and the error text of each failure.
 */
#include "platform/win32/dll.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorpel::platform {
namespace {

using CurrentProcessId = DWORD(WINAPI*)();

TEST(Dll, TypedFunctionsOfSystemDlls) {
    // Both routes must give a usable library; kernel32.dll is present in every Win32 process, so
    // asking for it as already loaded can succeed.
    for (auto dll : {Dll::load_system(L"kernel32.dll"), Dll::loaded(L"kernel32.dll")}) {
        ASSERT_TRUE(dll) << dll.error();
        const auto current_process_id = dll->function<CurrentProcessId>("GetCurrentProcessId");
        ASSERT_TRUE(current_process_id) << current_process_id.error();
        // Calling through the pointer proves that the lookup found the right function, not merely
        // some address.
        EXPECT_EQ((*current_process_id)(), ::GetCurrentProcessId());
        EXPECT_EQ(dll->function<CurrentProcessId>("NoSuchFunction").error(), "kernel32.dll has no NoSuchFunction");
    }
}

TEST(Dll, FailuresNameTheDll) {
    const auto missing = Dll::load(L"C:\\no such folder\\missing.dll");
    ASSERT_FALSE(missing);
    // Only the fixed beginning is compared, as the system's own wording varies with its language.
    EXPECT_TRUE(missing.error().starts_with("cannot load C:\\no such folder\\missing.dll: ")) << missing.error();
    EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();

    // Only from the system folder, wherever else a DLL of that name may be.
    EXPECT_FALSE(Dll::load_system(L"vorpel_no_such_library.dll"));

    // Never loaded by asking whether it is.
    const auto not_loaded = Dll::loaded(L"vorpel_no_such_library.dll");
    ASSERT_FALSE(not_loaded);
    EXPECT_TRUE(not_loaded.error().starts_with("vorpel_no_such_library.dll is not loaded: ")) << not_loaded.error();
}

}  // namespace
}  // namespace vorpel::platform
