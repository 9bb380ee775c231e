#include "window/gtk/process_environment.hpp"

#include <locale.h>
#include <stdlib.h>

namespace vorpel::toolkit {

// WebKit's web process sets the locale that the environment names and, when
// the C library lacks it, warns on our standard error before falling back to
// "C". Hand it that fallback directly.
void prepare_process_environment() {
    if (locale_t named = newlocale(LC_ALL_MASK, "", locale_t{})) {
        freelocale(named);
        return;
    }
    setenv("LC_ALL", "C", 1);
}

}  // namespace vorpel::toolkit
