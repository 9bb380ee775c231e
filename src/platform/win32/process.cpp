#include "platform/process.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/command_line_split.hpp"
#include "platform/files.hpp"
#include "text/utf16.hpp"

namespace vorpel::platform {
namespace {

DWORD main_thread_id = 0;

}  // namespace

void initialise_process() {
    // DLLs loaded later by bare name (by the WebView2 runtime, ole32, shell32)
    // come from the system's folders and ours only, never from the current
    // directory or PATH, where anyone could plant one.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    main_thread_id = ::GetCurrentThreadId();
}

PlatformResult<std::vector<std::string>> process_arguments(int, char**) {
    // argv from the C runtime went through the ANSI code page; the wide command
    // line is what the user typed.
    const std::u16string_view line(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
    if (!text::utf16_to_utf8(line)) return std::unexpected("the command line holds an unpaired surrogate (not valid Unicode)");
    const auto elements = split_command_line(line);
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < elements.size(); ++i) {
        // The splitter cuts only at ASCII characters, so every element is as valid as the line.
        arguments.push_back(*text::utf16_to_utf8(elements[i]));
    }
    return arguments;
}

void exit_process(int status) {
    std::fflush(stdout);
    remove_files_at_exit();
    ::ExitProcess(static_cast<UINT>(status));
}

std::string current_thread_name() {
    const DWORD id = ::GetCurrentThreadId();
    if (id == main_thread_id) return "main";
    return "thread " + std::to_string(id);
}

}  // namespace vorpel::platform
