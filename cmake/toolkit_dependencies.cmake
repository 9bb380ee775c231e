# Read by cpack before it builds the Debian package. The program opens GTK and
# WebKitGTK itself, so dpkg-shlibdeps cannot see them: for each toolkit library
# this build compiled against, the package that owns it on this machine
# declares (in its shlibs file) what a program using the library depends on.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(toolkit_dependencies)
foreach(link ${CPACK_VORPEL_TOOLKIT_LIBRARIES})
  # libgtk-3.so -> libgtk-3.so.0.2406.32, owned by the runtime package, not the -dev one.
  file(REAL_PATH ${link} library)
  execute_process(COMMAND dpkg-query --search ${library}
                  OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # "libgtk-3-0:amd64: /usr/lib/x86_64-linux-gnu/libgtk-3.so.0.2406.32"
  string(REGEX REPLACE ": .*" "" package "${owner}")
  execute_process(COMMAND dpkg-query --control-show ${package} shlibs
                  OUTPUT_VARIABLE shlibs COMMAND_ERROR_IS_FATAL ANY)
  # A line "libgtk-3 0 libgtk-3-0 (>= 3.24.38)": library name, ABI version, dependency.
  get_filename_component(file_name ${link} NAME)
  string(REGEX REPLACE "\\.so$" "" library_name ${file_name})
  string(REGEX REPLACE "([.+])" "\\\\\\1" library_pattern ${library_name})
  if(NOT shlibs MATCHES "(^|\n)${library_pattern} [^ \n]+ ([^\n]+)")
    message(FATAL_ERROR "The shlibs file of ${package} names no ${library_name}:\n${shlibs}")
  endif()
  list(APPEND toolkit_dependencies ${CMAKE_MATCH_2})
endforeach()

list(JOIN toolkit_dependencies ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Toolkit dependencies: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
