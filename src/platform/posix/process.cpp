#include "platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/leak_check.hpp"
#include "text/utf8.hpp"

#if VORPEL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

// The sanitizer's tracking of thread-local blocks of libraries loaded at run
// time records bounds that are not memory for some of WebKitGTK's, and the leak
// check crashes reading them ("Tracer caught signal 11"). Without the tracking
// those blocks are still scanned, as the heap memory they are.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace vorpel::platform {

void initialise_process() {
    // A missing standard stream must swallow what is written, and its number
    // must not be taken by the first socket we open: park /dev/null there.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int parked = ::open("/dev/null", O_RDWR);
            if (parked >= 0 && parked != fd) {
                ::dup2(parked, fd);
                ::close(parked);
            }
        }
    }
    // A reader that went away must show up as EPIPE, not kill us with a signal.
    ::signal(SIGPIPE, SIG_IGN);
}

PlatformResult<std::vector<std::string>> process_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        if (!text::is_valid_utf8(argv[i])) {
            return std::unexpected("command-line argument " + std::to_string(i) + " is not valid UTF-8");
        }
        if (i > 0) arguments.emplace_back(argv[i]);
    }
    return arguments;
}

void exit_process(int status) {
    std::fflush(stdout);
    remove_files_at_exit();
#if VORPEL_LEAK_CHECK
    // _Exit skips the sanitizer's own check at exit, so run it here.
    // A leak is reported on standard error and ends the process with the sanitizer's exit code.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

std::string current_thread_name() {
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
    return "<unnamed>";
}

}  // namespace vorpel::platform
