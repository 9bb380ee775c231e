# How the tests' own code is compiled. It is built in three trees on every
# `make test`, so it builds for speed: without optimisation (the program's
# libraries that the tests link keep theirs), and the unit test runners parse
# GoogleTest and the common standard headers once, as a precompiled header.

# MinGW's GCC 12 keeps the tree's optimisation: at -O0 it emits
# std::type_info::operator== out of line, where it clashes with the static
# libstdc++'s copy.
function(vorpel_test_code)
  if(WIN32)
    return()
  endif()
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -O0)
  endforeach()
endfunction()

function(vorpel_unit_test_runner target)
  vorpel_test_code(${target})
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <chrono> <filesystem> <functional> <memory> <optional>
                            <string> <string_view> <vector>)
  if(WIN32)
    # MinGW's GCC 12 loses the system header mark of what comes from a
    # precompiled header, and so warns of its own std::string copies inlined at
    # -O2 (the same sources build clean without it, and on Linux).
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow
                           -Wno-restrict)
  endif()
endfunction()
