# Installs the build into a fresh prefix and checks that the programs, their
# man pages and the documentation land where a user looks for them, that
# nothing of the tests is installed, and that the build's bin/ holds only
# what is installed (so that it can be put on PATH as it is).
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DMAN_SUFFIX=.1.gz] -P install_check.cmake
# MAN_SUFFIX: the man pages' file ending, when the build makes them.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(programs icdserver tarnwick m16dump m16as icdsim icdclient icddap)
set(doc share/doc/morvak16-tools)
set(expected ${doc}/README.md)
foreach(guide icdserver m16dump tarnwick m16as icdsim conventions icdclient icddap protocol windows objects)
  list(APPEND expected ${doc}/docs/${guide}.md)
endforeach()
# The README's picture, by the path it links.
list(APPEND expected ${doc}/docs/tarnwick-window.png)
list(APPEND expected libexec/tarnwick/tarnwick-window share/applications/tarnwick.desktop
     share/icons/hicolor/scalable/apps/tarnwick.svg share/mime/packages/tarnwick.xml)
foreach(program IN LISTS programs)
  list(APPEND expected bin/${program})
  if(MAN_SUFFIX)
    list(APPEND expected share/man/man1/${program}${MAN_SUFFIX})
  endif()
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# `man icdserver` finds the page from PATH alone, as it does after an
# installation into /usr/local or any prefix whose bin/ is on PATH.
find_program(man_program man)
if(MAN_SUFFIX AND man_program)
  execute_process(COMMAND env -u MANPATH PATH=${PREFIX}/bin:/usr/bin:/bin ${man_program} -w icdserver
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT found STREQUAL "${PREFIX}/share/man/man1/icdserver${MAN_SUFFIX}")
    message(FATAL_ERROR "man -w icdserver with ${PREFIX}/bin on PATH gives '${found}' (status ${result})")
  endif()
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(path IN LISTS installed)
  if(path MATCHES "_test|fake|make_|\\.a$|fuzz|bench")
    message(FATAL_ERROR "installed but only for the build's own use: ${path}")
  endif()
endforeach()
file(GLOB built RELATIVE ${BUILD_DIR}/bin ${BUILD_DIR}/bin/*)
foreach(name IN LISTS built)
  if(NOT EXISTS ${PREFIX}/bin/${name} AND NOT EXISTS ${PREFIX}/libexec/tarnwick/${name})
    message(FATAL_ERROR "${BUILD_DIR}/bin/${name} is not installed: bin/ is for the programs users run "
                        "(m16_add_test_program or m16_add_bench_program put others in tests/bin or bench)")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
