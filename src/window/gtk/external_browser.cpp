// The default browser through GIO: the application that the user's
// settings (mimeapps.list) name for the address's scheme.

#include "window/external_browser.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "window/gtk/process_environment.hpp"

namespace vorpel::window {
namespace {

// The browser is the user's program: it gets the user's environment, without
// what was set here for the toolkit and WebKit's processes.
GAppLaunchContext* users_environment() {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const ToolkitVariable& variable : toolkit_variables()) {
        if (variable.user_value) {
            g_app_launch_context_setenv(context, variable.name.c_str(), variable.user_value->c_str());
        } else {
            g_app_launch_context_unsetenv(context, variable.name.c_str());
        }
    }
    return context;
}

}  // namespace

void open_in_default_browser(std::string_view address) {
    const std::string uri(address);
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    GAppInfo* browser = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    // What the browser prints does not belong on the program's standard output or error.
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    GAppLaunchContext* context = users_environment();
    if (browser != nullptr && G_IS_DESKTOP_APP_INFO(browser) && quiet >= 0) {
        GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
        g_desktop_app_info_launch_uris_as_manager_with_fds(G_DESKTOP_APP_INFO(browser), &uris, context,
                                                           G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, quiet,
                                                           quiet, quiet, nullptr);
    } else {
        g_app_info_launch_default_for_uri(uri.c_str(), context, nullptr);
    }
    g_object_unref(context);
    if (quiet >= 0) close(quiet);
    if (browser != nullptr) g_object_unref(browser);
}

}  // namespace vorpel::window
