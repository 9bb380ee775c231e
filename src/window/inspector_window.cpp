#include "window/inspector_window.hpp"

namespace vorpel {

Result<void> open_inspector_window(const std::string&) {
    return fail("this build has no inspector window; use --print-url");
}

}  // namespace vorpel
