#include "window/gtk/process_environment.hpp"

#include <locale.h>
#include <stdlib.h>

#include "platform/environment.hpp"

namespace vorpel::window {
namespace {

std::string named_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = platform::environment_variable(name);
        if (value && !value->empty()) return *value;
    }
    return {};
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
    if (locale_t named = newlocale(LC_ALL_MASK, "", locale_t{})) {
        freelocale(named);
        return;
    }
    setenv("LC_ALL", "C", 1);
}

}  // namespace vorpel::window
