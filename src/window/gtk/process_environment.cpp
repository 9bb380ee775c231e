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

std::vector<ToolkitVariable>& changed_variables() {
    static std::vector<ToolkitVariable> changed;
    return changed;
}

}  // namespace

void set_toolkit_variable(const char* name, const char* value) {
    auto& changed = changed_variables();
    bool noted = false;
    for (const ToolkitVariable& variable : changed) noted = noted || variable.name == name;
    if (!noted) changed.push_back({name, platform::environment_variable(name)});
    setenv(name, value, 1);
}

const std::vector<ToolkitVariable>& toolkit_variables() { return changed_variables(); }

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
    // Nor is a session bus to be started for the X display: GLib would run
    // dbus-launch for it (twice in this process, for GTK's file transfer portal
    // and for WebKit, before WebKit starts its web process), and GLib and
    // libdbus both take "disabled:" for no bus at all.
    if (!has_session_bus()) {
        if (!is_set("GSETTINGS_BACKEND")) set_toolkit_variable("GSETTINGS_BACKEND", "memory");
        if (!is_set("GIO_USE_VFS")) set_toolkit_variable("GIO_USE_VFS", "local");
        if (!is_set("NO_AT_BRIDGE") && !is_set("AT_SPI_BUS_ADDRESS")) set_toolkit_variable("NO_AT_BRIDGE", "1");
        set_toolkit_variable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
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
        set_toolkit_variable("no_proxy", exempt.c_str());
        if (is_set("NO_PROXY")) set_toolkit_variable("NO_PROXY", exempt.c_str());
    }
    if (locale_t named = newlocale(LC_ALL_MASK, "", locale_t{})) {
        freelocale(named);
        return;
    }
    set_toolkit_variable("LC_ALL", "C");
}

}  // namespace vorpel::window
