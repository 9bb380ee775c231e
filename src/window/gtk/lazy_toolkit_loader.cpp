// Each toolkit function the program calls is a small hidden trampoline that
// jumps through a slot; loading a library fills the slots of its functions.
// The trampolines are hidden, so the toolkit libraries never bind to them.

#include <dlfcn.h>

#include <string>

#include "window/gtk/toolkit_loader.hpp"

namespace {
enum LibraryId { LIBRARY_GTK, LIBRARY_WEBKIT };
}

#define TOOLKIT_SYMBOL(library, name)                                                       \
    extern "C" {                                                                        \
    __attribute__((visibility("hidden"))) void* vorpel_slot_##name = nullptr;          \
    }                                                                                   \
    asm(".text\n"                                                                       \
        ".globl " #name "\n"                                                            \
        ".hidden " #name "\n"                                                           \
        ".type " #name ", @function\n" #name ":\n"                                      \
        "    jmp *vorpel_slot_" #name "(%rip)\n"                                        \
        ".size " #name ", . - " #name "\n");
#include "window/gtk/toolkit_symbols.inc"
#undef TOOLKIT_SYMBOL

namespace vorpel::window {
namespace {

void* webkit_handle = nullptr;

platform::PlatformResult<void> load(LibraryId id, const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return std::unexpected(std::string(dlerror()));
    // dlsym on the handle searches the library and the libraries it loaded.
#define TOOLKIT_SYMBOL(library, name)                                             \
    if (library == id) {                                                          \
        vorpel_slot_##name = dlsym(handle, #name);                                \
        if (vorpel_slot_##name == nullptr) {                                      \
            return std::unexpected(std::string(file) + " has no function " #name); \
        }                                                                         \
    }
#include "window/gtk/toolkit_symbols.inc"
#undef TOOLKIT_SYMBOL
    if (id == LIBRARY_WEBKIT) webkit_handle = handle;
    return {};
}

}  // namespace

platform::PlatformResult<void> load_gtk() {
    static const platform::PlatformResult<void> loaded = load(LIBRARY_GTK, "libgtk-3.so.0");
    return loaded;
}

platform::PlatformResult<void> load_webkit() {
    static const platform::PlatformResult<void> loaded = load(LIBRARY_WEBKIT, "libwebkit2gtk-4.1.so.0");
    return loaded;
}

void* find_optional_webkit_function(const char* name) {
    return webkit_handle != nullptr ? dlsym(webkit_handle, name) : nullptr;
}

}  // namespace vorpel::window
