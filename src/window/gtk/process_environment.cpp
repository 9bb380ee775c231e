#include "window/gtk/process_environment.hpp"

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/environment.hpp"
#include "window/loopback_proxy_exemption.hpp"

namespace vorpel::window {
namespace {

std::string named_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = platform::environment_variable(name);
        if (value && !value->empty()) return *value;
    }
    return {};
}

bool is_set(const char* name) {
    auto value = platform::environment_variable(name);
    return value && !value->empty();
}

// A session bus named by the environment, or the user's bus at its usual place.
bool has_session_bus() {
    if (is_set("DBUS_SESSION_BUS_ADDRESS")) return true;
    auto runtime = platform::environment_variable("XDG_RUNTIME_DIR");
    struct stat status;
    return runtime && !runtime->empty() && stat((*runtime + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

const std::string& user_locale_name() {
    // Read before the fallback below replaces it: the page's language follows
    // what the user asked for, whether or not the C library has that locale.
    static const std::string name = named_locale();
    return name;
}

// WebKit's web process sets the locale that the environment names and, when
// the C library lacks it, warns on our standard error before falling back to
// "C". Hand it that fallback directly.
void prepare_process_environment() {
    user_locale_name();
    // Without a session bus, GSettings' dconf backend and GIO's gvfs warn on our
    // standard error at every use (a Save dialog: dozens of lines). Settings are
    // then kept in memory and files reached directly, unless the user chose otherwise.
    // Nor is there an accessibility bus to find: GTK's bridge and WebKit's would
    // each spawn dbus-launch to look for one, in this process and in the web
    // process, before the page starts (tens of milliseconds at start).
    if (!has_session_bus()) {
        if (!is_set("GSETTINGS_BACKEND")) setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!is_set("GIO_USE_VFS")) setenv("GIO_USE_VFS", "local", 1);
        if (!is_set("NO_AT_BRIDGE") && !is_set("AT_SPI_BUS_ADDRESS")) setenv("NO_AT_BRIDGE", "1", 1);
    }
    // A proxy named for the web is not one for the debuggee on this machine.
    bool proxied = false;
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        proxied = proxied || is_set(name);
    }
    if (proxied) {
        auto listed = platform::environment_variable("no_proxy");
        if (!listed || listed->empty()) listed = platform::environment_variable("NO_PROXY");
        const std::string exempt = with_loopback_exempt(listed.value_or(""));
        setenv("no_proxy", exempt.c_str(), 1);
        if (is_set("NO_PROXY")) setenv("NO_PROXY", exempt.c_str(), 1);
    }
    if (locale_t named = newlocale(LC_ALL_MASK, "", locale_t{})) {
        freelocale(named);
        return;
    }
    setenv("LC_ALL", "C", 1);
}

}  // namespace vorpel::window
