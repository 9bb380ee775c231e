#include "main/console_lines.hpp"

namespace vorpel::main {

std::array<std::string, 3> console_lines(std::string_view ws_target, std::string_view frontend_address) {
    // Both labels are 31 characters so that the '=' signs line up.
    return {
        "vorpel_inspector: ws target  = " + std::string(ws_target) + "\n",
        "vorpel_inspector: devtools   = " + std::string(frontend_address) + "\n",
        "vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)\n",
    };
}

}  // namespace vorpel::main
