// The process entry: runs once and turns the outcome into the exit status.

#include "base/internal_failure.hpp"
#include "main/error_report.hpp"
#include "main/run.hpp"
#include "platform/moment_log.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
    using namespace vorpel;
    using namespace vorpel::main;
    platform::log_moment("started");
    platform::initialise_process();
    auto arguments = platform::process_arguments(argc, argv);
    if (!arguments) base::internal_failure(arguments.error());

    if (auto result = run(*arguments); !result) end_with_error_report(result.error());
    platform::exit_process(0);
}
