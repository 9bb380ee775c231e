# One CTest test per test class of a unittest script, each run by fresh_home.py
# in per-user folders of its own: classes run side by side under `ctest -j`,
# and each needs only its own share of the time.
#
#   vorpel_add_python_tests(<out-var> <group> <script> TIMEOUT <seconds> [ENVIRONMENT <NAME=value>...])
#
# adds <group>.<script name>.<class> for each class and sets <out-var> to their names.

set(VORPEL_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vorpel_add_python_tests out group script)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  get_filename_component(name ${script} NAME_WE)
  # A class added or renamed changes the tests: configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${VORPEL_HARNESS_DIR}/list_classes.py ${script}
                  OUTPUT_VARIABLE classes RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR classes STREQUAL "")
    message(FATAL_ERROR "no test classes found in ${script}")
  endif()
  string(REPLACE "\n" ";" classes "${classes}")
  set(tests)
  foreach(class ${classes})
    set(test ${group}.${name}.${class})
    add_test(NAME ${test}
             COMMAND ${Python3_EXECUTABLE} ${VORPEL_HARNESS_DIR}/fresh_home.py ${script} -v ${class})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
    list(APPEND tests ${test})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()
