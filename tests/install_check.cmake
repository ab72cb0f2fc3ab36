# Installs the build into a fresh prefix and checks that the programs and the
# documentation land where a user looks for them, and nothing of the tests.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    bin/icdserver bin/tarnwick bin/m16dump bin/m16as bin/icdsim bin/icdclient bin/icddap
    share/doc/morvak16-tools/README.md share/doc/morvak16-tools/icdserver.md
    share/doc/morvak16-tools/m16dump.md share/doc/morvak16-tools/tarnwick.md
    share/doc/morvak16-tools/m16as.md share/doc/morvak16-tools/icdsim.md
    share/doc/morvak16-tools/conventions.md share/doc/morvak16-tools/icdclient.md
    share/doc/morvak16-tools/icddap.md share/doc/morvak16-tools/protocol.md
    libexec/tarnwick/tarnwick-window share/applications/tarnwick.desktop
    share/icons/hicolor/scalable/apps/tarnwick.svg share/mime/packages/tarnwick.xml)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(path IN LISTS installed)
  if(path MATCHES "_test|fake|make_|\\.a$|fuzz|bench")
    message(FATAL_ERROR "installed but only for the build's own use: ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
