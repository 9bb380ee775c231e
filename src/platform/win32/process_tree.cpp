#include "platform/process_tree.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <system_error>

#include "platform/command_line_quote.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

// The tree is a Job Object that kills on close: every process the command
// starts is in it unless it breaks away on purpose, and closing the job's last
// handle, even when the program is killed, ends them all. Windows has no TERM
// to ask with, so end() ends them at once. The program has no socket to wait on
// for a process, so handle() is NONE and the caller polls advance().

namespace vorpel::platform {
namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool same_name(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The program's environment with `changes` applied, as CreateProcessW takes it:
// NAME=VALUE texts, each ended by a zero, the block by one more.
std::wstring changed_environment_block(const EnvironmentChanges& changes) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        const auto equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        const std::wstring_view name = text.substr(0, equals);
        const bool replaced = std::ranges::any_of(changes, [&](const auto& change) { return same_name(name, widen(change.first)); });
        if (!replaced) block.append(text).push_back(L'\0');
    }
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) block.append(widen(name + "=" + value)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

PlatformResult<ProcessTree> ProcessTree::start(const std::vector<std::string>& command,
                                               const EnvironmentChanges& environment,
                                               std::filesystem::path leftover) {
    (void)leftover;  // the caller removes it: no process of ours outlives the program here
    if (command.empty()) return std::unexpected(std::string("no command"));
    std::vector<std::u16string> arguments;
    for (const auto& argument : command) {
        const std::wstring wide = widen(argument);
        arguments.emplace_back(wide.begin(), wide.end());
    }
    const std::u16string quoted = quote_command_line(arguments);
    std::wstring line(quoted.begin(), quoted.end());
    std::wstring block = changed_environment_block(environment);

    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return std::unexpected(system_error_text(::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        return std::unexpected(system_error_text(error));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that nothing it starts escapes; the
    // console and standard handles are the program's.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                          block.data(), nullptr, &startup, &process)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        return std::unexpected(system_error_text(error));
    }
    if (!::AssignProcessToJobObject(job, process.hProcess)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(job);
        return std::unexpected(system_error_text(error));
    }
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);
    ProcessTree tree(reinterpret_cast<std::intptr_t>(job), reinterpret_cast<std::intptr_t>(process.hProcess),
                     static_cast<std::int64_t>(::GetCurrentProcessId()));
    tree.root_pid_ = process.dwProcessId;
    return tree;
}

ProcessTree::ProcessTree(ProcessTree&& other) noexcept
    : guard_(std::exchange(other.guard_, -1)), channel_(std::exchange(other.channel_, -1)),
      keeper_pid_(other.keeper_pid_), root_pid_(other.root_pid_), exit_status_(other.exit_status_) {}

ProcessTree& ProcessTree::operator=(ProcessTree&& other) noexcept {
    if (this != &other) {
        end();
        guard_ = std::exchange(other.guard_, -1);
        channel_ = std::exchange(other.channel_, -1);
        keeper_pid_ = other.keeper_pid_;
        root_pid_ = other.root_pid_;
        exit_status_ = other.exit_status_;
    }
    return *this;
}

ProcessTree::~ProcessTree() { end(); }

std::intptr_t ProcessTree::handle() const { return -1; }

void ProcessTree::advance() {
    if (channel_ == -1 || exit_status_) return;
    if (::WaitForSingleObject(as_handle(channel_), 0) != WAIT_OBJECT_0) return;
    DWORD code = 0;
    if (::GetExitCodeProcess(as_handle(channel_), &code)) exit_status_ = static_cast<int>(code);
}

bool ProcessTree::read_news(bool) { return true; }

void ProcessTree::end() {
    if (guard_ == -1) return;
    advance();
    ::TerminateJobObject(as_handle(guard_), 1);
    // Terminating is asynchronous: wait until the job holds no process, for a while.
    const auto give_up = std::chrono::steady_clock::now() + TREE_END_GRACE;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    while (::QueryInformationJobObject(as_handle(guard_), JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 0 && std::chrono::steady_clock::now() < give_up) {
        ::Sleep(10);
    }
    if (channel_ != -1) {
        ::WaitForSingleObject(as_handle(channel_), 1000);
        if (!exit_status_) {
            DWORD code = 1;
            ::GetExitCodeProcess(as_handle(channel_), &code);
            exit_status_ = static_cast<int>(code);
        }
        ::CloseHandle(as_handle(channel_));
        channel_ = -1;
    }
    ::CloseHandle(as_handle(guard_));
    guard_ = -1;
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

}  // namespace vorpel::platform
