/*
 * Holds the help text and reads the arguments into a CommandLine in one pass from left to right.
 * Reading has no way to fail: an option that is not known leaves the fields as they were. A "--"
 * ends the pass, and what follows it belongs to the launched command.
 */
#include "main/command_line.hpp"

namespace vorpel::main {

// The options named here are matched by their literal text in read_command_line, so the two have
// to change together.
const std::string_view HELP_TEXT =
    "usage: vorpel_inspector [--print-url] [--target=SELECTOR] [--list] [--no-follow] <inspector-http-addr e.g. 127.0.0.1:9229>\n"
    "       vorpel_inspector -- <command> [arguments...]\n"
    "\n"
    "Opens the Chrome DevTools frontend, in a window of its own, on a debug target of a\n"
    "V8 inspector endpoint (node --inspect, deno --inspect, Chromium's\n"
    "--remote-debugging-port, or anything else that answers GET /json).\n"
    "\n"
    "Launch mode: everything after \"--\" is a command to start, for example\n"
    "  vorpel_inspector -- node app.js      vorpel_inspector -- npm test\n"
    "Every node process it starts, however deep (npm, npx, yarn and pnpm scripts,\n"
    "nodemon, node --watch, child_process, cluster), opens its inspector on\n"
    "127.0.0.1 and waits for the window before its first line runs; so do\n"
    "deno run and deno test. The command keeps the terminal. Closing the window\n"
    "ends every process of the command; the exit status is the command's\n"
    "(128 + N after signal N). Your own NODE_OPTIONS are kept.\n"
    "\n"
    "Options, anywhere before a \"--\":\n"
    "  --print-url          print the target and the frontend address, then exit\n"
    "  --target=SELECTOR    the target whose id is SELECTOR, else the first whose\n"
    "                       title or url contains it (default: the first target);\n"
    "                       --target SELECTOR (a space) is the same\n"
    "  --list               print the endpoint's targets, one per line, then exit:\n"
    "                       index, id, type, title, url, WebSocket target, tab-separated\n"
    "  --no-follow          keep the first target: by default the window follows a\n"
    "                       restarted debuggee to its new target\n"
    "  --help               print this help, then exit\n"
    "  --version            print the program's name and version, then exit\n"
    "\n"
    "Environment:\n"
    "  VORPEL_INSPECTOR_FRONTEND    frontend address pattern; each {ws} becomes the target\n"
    "  VORPEL_INSPECTOR_BACKTRACE=1 error reports end with a call stack\n";

// The arguments must begin after the program's own name, which would otherwise be taken for the
// inspector address.
CommandLine read_command_line(std::span<const std::string> arguments) {
    constexpr std::string_view TARGET_OPTION = "--target=";
    CommandLine command_line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            command_line.launch = true;
            // Copied without being read: --list -- node app.js --help sets list but not help, and
            // the command is node app.js --help. With nothing after the "--", launch is true and
            // the command empty.
            command_line.launch_command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        // As the last argument, --target has no value to take; it fails this test and matches
        // nothing below.
        if (argument == "--target" && i + 1 < arguments.size()) {
            // Read as getopt reads a long option with a required value: the next
            // argument is the value, whatever it looks like, and nothing else.
            command_line.target_selector = arguments[++i];
            continue;
        }
        if (argument == "--print-url") command_line.print_url = true;
        if (argument == "--no-follow") command_line.follow = false;
        if (argument == "--list") command_line.list = true;
        if (argument == "--help") command_line.help = true;
        if (argument == "--version") command_line.version = true;
        // --target=app gives app, and --target= an empty selector. When the option is repeated, in
        // either form, the last one wins.
        if (argument.starts_with(TARGET_OPTION)) command_line.target_selector = argument.substr(TARGET_OPTION.size());
        // The first argument without a leading "--" is the address and later ones are ignored. A
        // single dash does not make an option here, so -x would be taken as the address.
        if (!command_line.inspector_address && !argument.starts_with("--")) command_line.inspector_address = argument;
    }
    return command_line;
}

}  // namespace vorpel::main
