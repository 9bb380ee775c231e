#include "main/console_lines.hpp"

#include "discovery/target_lines.hpp"

namespace vorpel::main {

std::array<std::string, 3> console_lines(std::string_view ws_target, std::string_view frontend_address) {
    // Both labels are 31 characters so that the '=' signs line up. The values
    // come from the endpoint: escaped, so that each stays on its line and no
    // escape sequence reaches the terminal (ordinary addresses are unchanged).
    return {
        "vorpel_inspector: ws target  = " + discovery::escape_for_line(ws_target) + "\n",
        "vorpel_inspector: devtools   = " + discovery::escape_for_line(frontend_address) + "\n",
        "vorpel_inspector: (frontend is embedded; override with VORPEL_INSPECTOR_FRONTEND)\n",
    };
}

}  // namespace vorpel::main
