// The process entry: runs once and turns the outcome into the exit status.

#include <cstdio>

#include "base/internal_failure.hpp"
#include "main/error_report.hpp"
#include "main/run.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    using namespace vorpel;
    using namespace vorpel::main;
    platform::initialise_process();
    auto arguments = platform::process_arguments(argc, argv);
    if (!arguments) base::internal_failure(arguments.error());

    int status = 0;
    if (auto result = run(*arguments); !result) {
        // A standard error that cannot be written loses the report; the status stays 1.
        (void)platform::write_console(platform::ConsoleStream::standard_error, format_error_report(result.error()));
        status = 1;
    }
    platform::exit_process(status);
}
