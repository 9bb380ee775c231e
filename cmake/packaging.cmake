# What `make package` ships: a Debian package from the Linux build and a .zip
# from the MinGW-w64 build, made by CPack from the install rules below.
#   cpack -G DEB (Linux)   cpack -G ZIP (Windows build)   both write to <build>/packages

set(CPACK_PACKAGE_NAME vorpel-inspector)
set(CPACK_PACKAGE_VENDOR "vorpel_inspector maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Chrome DevTools in a native window for V8 inspector endpoints")
set(CPACK_PACKAGE_DESCRIPTION "Given the address of a V8 inspector endpoint (node --inspect, deno, Chromium
with --remote-debugging-port), vorpel_inspector finds a debug target and opens
the Chrome DevTools frontend on it in a window of its own. The frontend is
compiled into the program; nothing is fetched from the network.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # One flat folder: the program beside its notices.
  install(TARGETS vorpel_inspector RUNTIME DESTINATION .)
  install(FILES README.md frontend.NOTICE.md LICENSE DESTINATION .)
  install(FILES packaging/copyright DESTINATION . RENAME copyright.txt)
  # The C runtime and winpthreads are linked into the .exe; their notices travel with it.
  set(VORPEL_MINGW_RUNTIME_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright
      CACHE FILEPATH "The copyright file of the MinGW-w64 runtime linked into the .exe")
  if(EXISTS ${VORPEL_MINGW_RUNTIME_COPYRIGHT})
    install(FILES ${VORPEL_MINGW_RUNTIME_COPYRIGHT} DESTINATION . RENAME mingw-w64-runtime.copyright.txt)
  else()
    message(WARNING "No ${VORPEL_MINGW_RUNTIME_COPYRIGHT}: the .zip lacks the MinGW-w64 runtime's notices")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  include(GNUInstallDirs)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  install(TARGETS vorpel_inspector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md frontend.NOTICE.md packaging/copyright DESTINATION ${doc_dir})

  # Debian wants a changelog beside the copyright, compressed without a name or a time stamp.
  set(VORPEL_PACKAGE_MAINTAINER "vorpel_inspector maintainers <maintainers@users.noreply.c-seed-15c61ff5.example>"
      CACHE STRING "The maintainer named in the Debian package")
  string(TIMESTAMP VORPEL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/changelog.in packaging/changelog @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
  # The manual page, compressed as Debian wants it.
  execute_process(COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/vorpel_inspector.1
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/vorpel_inspector.1.gz COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/vorpel_inspector.1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/vorpel_inspector.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORPEL_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps finds the libraries the program links; GTK and WebKitGTK,
  # which it may load only when the window opens, are added by
  # toolkit_dependencies.cmake from the libraries this build compiled against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  find_package(PkgConfig REQUIRED)
  pkg_get_variable(gtk_library_dir gtk+-3.0 libdir)
  pkg_get_variable(webkit_library_dir webkit2gtk-4.1 libdir)
  set(CPACK_VORPEL_TOOLKIT_LIBRARIES ${gtk_library_dir}/libgtk-3.so ${webkit_library_dir}/libwebkit2gtk-4.1.so)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/toolkit_dependencies.cmake)
endif()

include(CPack)
