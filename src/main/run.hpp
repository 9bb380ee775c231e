#pragma once
#include <span>
#include <string>

#include "base/error.hpp"

namespace vorpel::main {

// One run: read the command line, discover the target, print the three console
// lines, then return (with --print-url) or open the inspector window.
// `arguments` excludes the program name.
base::Result<void> run(std::span<const std::string> arguments);

}  // namespace vorpel::main
