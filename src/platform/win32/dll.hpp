#pragma once
// A DLL's exported functions, looked up by name and typed by the caller. A DLL
// is loaded only from where it is meant to come from, never from the current
// directory, and never unloaded: a function taken from it stays valid until the
// process ends.

#include <windows.h>

#include <string>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

class Dll {
public:
    // The DLL at the full `path`; its own imports come from its folder and the
    // system folder only. The error: "cannot load {path}: {system error}".
    static PlatformResult<Dll> load(const std::wstring& path);

    // `name` from the system folder, loaded if the process has not yet.
    static PlatformResult<Dll> load_system(const wchar_t* name);

    // `name` if the process has loaded it already; this never loads a DLL.
    static PlatformResult<Dll> loaded(const wchar_t* name);

    // The exported function `name` as a `Function`, a pointer of the function's
    // own type. The error: "{DLL} has no {name}".
    template <class Function>
    PlatformResult<Function> function(const char* name) const {
        auto address = find(name);
        if (!address) return std::unexpected(std::move(address.error()));
        return reinterpret_cast<Function>(*address);
    }

private:
    Dll(HMODULE module, std::string name) : module_(module), name_(std::move(name)) {}
    PlatformResult<void*> find(const char* name) const;

    HMODULE module_;
    std::string name_;  // the path or file name it was asked for, in UTF-8, for messages
};

// The exported function `name` of `dll`, or why there is none: the DLL was not
// had, or it lacks the function. For one call: function_of<F>(Dll::load(path), "name").
template <class Function>
PlatformResult<Function> function_of(const PlatformResult<Dll>& dll, const char* name) {
    if (!dll) return std::unexpected(dll.error());
    return dll->function<Function>(name);
}

}  // namespace vorpel::platform
