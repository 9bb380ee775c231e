#include "platform/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "platform/posix/system_error.hpp"

extern char** environ;

// The tree is kept by a guard: a process of our own, forked from the program,
// that starts the command and stays its nearest ancestor. As a child subreaper
// it inherits every process of the tree whose parent ends, so a walk of its
// descendants finds them all, and only it reaps them (the program's other
// children, such as the webview's processes, are left to whoever started them).
// It ends the tree when the program asks, when the line to the program closes,
// or when the program dies (the parent-death signal), then removes the leftover
// folder. The guard and the command stay in the program's process group: the
// terminal treats them as one foreground job (reads, prompts, Ctrl+C).

namespace vorpel::platform {
namespace {

// What the guard tells the program, in fixed-size records.
enum NewsKind : std::int32_t { STARTED = 1, START_FAILED = 2, ROOT_ENDED = 3, TREE_GONE = 4 };
struct News {
    std::int32_t kind;
    std::int32_t value;  // START_FAILED: errno; ROOT_ENDED: the status
    std::int64_t pid;
};
constexpr char END_REQUEST = 'E';

void send_news(int channel, NewsKind kind, std::int32_t value, std::int64_t pid) {
    const News news{kind, value, pid};
    ssize_t written;
    do {
        written = ::send(channel, &news, sizeof news, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
}

int status_code(int wait_status) {
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

volatile sig_atomic_t end_requested = 0;
extern "C" void on_end_signal(int) { end_requested = 1; }
extern "C" void on_child_signal(int) {}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Every live process below `ancestor`, from /proc: each process's parent is
// field 4 of /proc/PID/stat, after the command name in parentheses. The walk
// goes through zombies too: a process whose main thread has ended while its
// other threads are still ending shows as a zombie, and its children are not
// handed to us until the last thread has gone.
std::vector<pid_t> live_descendants(pid_t ancestor) {
    struct Child {
        pid_t pid;
        bool ended;
    };
    std::multimap<pid_t, Child> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        const ssize_t length = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (length <= 0) continue;
        stat[length] = '\0';
        const char* after_name = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0;
        if (after_name == nullptr || std::sscanf(after_name + 1, " %c %ld", &state, &parent) != 2) continue;
        children.emplace(static_cast<pid_t>(parent), Child{static_cast<pid_t>(pid), state == 'Z' || state == 'X'});
    }
    ::closedir(proc);
    std::vector<pid_t> found;
    std::vector<pid_t> to_visit{ancestor};
    while (!to_visit.empty()) {
        const pid_t parent = to_visit.back();
        to_visit.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (!it->second.ended) found.push_back(it->second.pid);
            to_visit.push_back(it->second.pid);
        }
    }
    return found;
}

// Reaps whatever of the tree has ended; tells the program when the root has.
void reap(int channel, pid_t root, bool& root_reaped) {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid == root && !root_reaped) {
            root_reaped = true;
            send_news(channel, ROOT_ENDED, status_code(status), root);
        }
    }
}

// Sleeps until a child changes state or an end signal comes, for at most `timeout`.
void wait_a_little(const sigset_t& open_mask, int channel, std::chrono::milliseconds timeout) {
    pollfd watched{channel, POLLIN, 0};
    const timespec limit{static_cast<time_t>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1000000};
    ::ppoll(channel >= 0 ? &watched : nullptr, channel >= 0 ? 1 : 0, &limit, &open_mask);
}

void end_tree(int channel, pid_t root, bool& root_reaped, const sigset_t& open_mask) {
    const pid_t self = ::getpid();
    const auto kill_at = now() + TREE_END_GRACE;
    std::vector<pid_t> asked;
    while (true) {
        reap(channel, root, root_reaped);
        const auto alive = live_descendants(self);
        if (alive.empty()) break;
        const bool killing = now() >= kill_at;
        for (const pid_t pid : alive) {
            if (killing) {
                ::kill(pid, SIGKILL);
            } else if (std::ranges::find(asked, pid) == asked.end()) {
                ::kill(pid, SIGTERM);
                ::kill(pid, SIGCONT);  // a stopped process would not see the TERM
                asked.push_back(pid);
            }
        }
        // Not the channel: the program's request has been read already, and a
        // closed channel would wake us at once.
        wait_a_little(open_mask, -1, 20ms);
    }
    reap(channel, root, root_reaped);
    // A root whose main thread has gone while its other threads (a worker's)
    // are still ending is no longer walked, but cannot be reaped yet either:
    // its status is still to come, and it comes once the last thread has gone.
    if (!root_reaped) {
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(root, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == root) {
            root_reaped = true;
            send_news(channel, ROOT_ENDED, status_code(status), root);
        }
    }
}

void remove_leftover(const std::filesystem::path& leftover) {
    if (leftover.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(leftover, ignored);
}

[[noreturn]] void exec_command(char* const* argv, char* const* envp, int report_fd) {
    // The command gets the signal handling a new program expects, not ours.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the program's beyond the standard streams.
    if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd - 1), 0);
    ::close_range(static_cast<unsigned>(report_fd + 1), ~0U, 0);
    ::execvpe(argv[0], argv, envp);
    const int error = errno;
    ssize_t ignored = ::write(report_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void run_guard(pid_t program, int channel, char* const* argv, char* const* envp,
                            const std::filesystem::path& leftover) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The program's files (its display connection, its sockets) are not ours to hold.
    if (channel > 3) ::close_range(3, static_cast<unsigned>(channel - 1), 0);
    ::close_range(static_cast<unsigned>(channel + 1), ~0U, 0);
    // The terminal's signals are for the command (and the program, which tells us).
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    ::sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_child_signal;
    ::sigaction(SIGCHLD, &action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    sigset_t open_mask;
    ::sigprocmask(SIG_BLOCK, &blocked, &open_mask);
    sigdelset(&open_mask, SIGTERM);
    sigdelset(&open_mask, SIGCHLD);
    if (::getppid() != program) end_requested = 1;  // the program died before the death signal was set

    int exec_report[2];
    if (::pipe2(exec_report, O_CLOEXEC) != 0) {
        send_news(channel, START_FAILED, errno, 0);
        ::_exit(1);
    }
    const pid_t root = ::fork();
    if (root == 0) {
        ::close(exec_report[0]);
        exec_command(argv, envp, exec_report[1]);
    }
    ::close(exec_report[1]);
    if (root < 0) {
        send_news(channel, START_FAILED, errno, 0);
        ::_exit(1);
    }
    int exec_error = 0;
    ssize_t got;
    do {
        got = ::read(exec_report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_report[0]);
    bool root_reaped = false;
    if (got == sizeof exec_error) {
        ::waitpid(root, nullptr, 0);
        send_news(channel, START_FAILED, exec_error, 0);
        ::_exit(1);
    }
    send_news(channel, STARTED, 0, root);

    while (!end_requested) {
        reap(channel, root, root_reaped);
        pollfd watched{channel, POLLIN, 0};
        const int ready = ::ppoll(&watched, 1, nullptr, &open_mask);
        if (ready > 0) {
            char request = 0;
            const ssize_t length = ::recv(channel, &request, 1, MSG_DONTWAIT);
            if (length == 0 || (length < 0 && errno != EAGAIN && errno != EINTR) || request == END_REQUEST) break;
        }
    }
    end_tree(channel, root, root_reaped, open_mask);
    remove_leftover(leftover);
    send_news(channel, TREE_GONE, 0, 0);
    ::_exit(0);
}

// NAME=VALUE texts: the program's environment with `changes` applied.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::ranges::any_of(changes, [&](const auto& change) {
            return text.starts_with(change.first + "=");
        });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PlatformResult<ProcessTree> ProcessTree::start(const std::vector<std::string>& command,
                                               const EnvironmentChanges& environment,
                                               std::filesystem::path leftover) {
    if (command.empty()) return std::unexpected(std::string("no command"));
    // Everything the guard and the command need is made before the fork.
    std::vector<std::string> arguments = command;
    std::vector<std::string> environment_texts = changed_environment(environment);
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment_texts);
    int line[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return std::unexpected(system_error_text(errno));
    const pid_t program = ::getpid();
    const pid_t guard = ::fork();
    if (guard < 0) {
        const int error = errno;
        ::close(line[0]);
        ::close(line[1]);
        return std::unexpected(system_error_text(error));
    }
    if (guard == 0) {
        ::close(line[0]);
        run_guard(program, line[1], argv.data(), envp.data(), leftover);
    }
    ::close(line[1]);
    ProcessTree tree(guard, line[0], guard);
    // The first news says whether the command started.
    while (tree.root_pid_ == 0 && tree.channel_ >= 0) {
        News news{};
        ssize_t got;
        do {
            got = ::recv(line[0], &news, sizeof news, MSG_WAITALL);
        } while (got < 0 && errno == EINTR);
        if (got != sizeof news || news.kind == START_FAILED) {
            const int error = got == sizeof news ? news.value : EPIPE;
            ::close(line[0]);
            tree.channel_ = -1;
            ::waitpid(guard, nullptr, 0);
            tree.guard_ = -1;
            return std::unexpected(system_error_text(error));
        }
        if (news.kind == STARTED) tree.root_pid_ = news.pid;
    }
    return tree;
}

ProcessTree::ProcessTree(ProcessTree&& other) noexcept
    : guard_(std::exchange(other.guard_, -1)), channel_(std::exchange(other.channel_, -1)),
      keeper_pid_(other.keeper_pid_), root_pid_(other.root_pid_), exit_status_(other.exit_status_), unread_(std::move(other.unread_)) {}

ProcessTree& ProcessTree::operator=(ProcessTree&& other) noexcept {
    if (this != &other) {
        end();
        guard_ = std::exchange(other.guard_, -1);
        channel_ = std::exchange(other.channel_, -1);
        keeper_pid_ = other.keeper_pid_;
        root_pid_ = other.root_pid_;
        exit_status_ = other.exit_status_;
        unread_ = std::move(other.unread_);
    }
    return *this;
}

ProcessTree::~ProcessTree() { end(); }

std::intptr_t ProcessTree::handle() const { return channel_; }

void ProcessTree::advance() {
    if (channel_ >= 0) read_news(false);
}

// Reads what the guard has said; true once it has said the tree is gone (or
// can no longer say anything).
bool ProcessTree::read_news(bool block) {
    char buffer[256];
    while (true) {
        const ssize_t got = ::recv(static_cast<int>(channel_), buffer, sizeof buffer, block ? 0 : MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) return true;
        unread_.append(buffer, static_cast<std::size_t>(got));
        bool gone = false;
        while (unread_.size() >= sizeof(News)) {
            News news;
            std::memcpy(&news, unread_.data(), sizeof news);
            unread_.erase(0, sizeof news);
            if (news.kind == ROOT_ENDED) exit_status_ = news.value;
            if (news.kind == TREE_GONE) gone = true;
        }
        if (gone) return true;
    }
}

void ProcessTree::end() {
    if (guard_ < 0) return;
    if (channel_ >= 0) {
        const char request = END_REQUEST;
        ssize_t ignored = ::send(static_cast<int>(channel_), &request, 1, MSG_NOSIGNAL);
        (void)ignored;
        while (!read_news(true)) {
        }
        ::close(static_cast<int>(channel_));
        channel_ = -1;
    }
    while (::waitpid(static_cast<pid_t>(guard_), nullptr, 0) < 0 && errno == EINTR) {
    }
    guard_ = -1;
}

std::int64_t current_process_id() { return ::getpid(); }

}  // namespace vorpel::platform
