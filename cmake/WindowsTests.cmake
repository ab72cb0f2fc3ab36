# Windows cross builds: the portable tests built as .exe and run under Wine.
#
# GoogleTest is compiled inside the build with the cross compiler, from the
# sources Debian ships in /usr/src/googletest (package googletest); nothing is
# downloaded. Every Windows executable that CTest starts goes through
# scripts/wine-run (CMAKE_CROSSCOMPILING_EMULATOR), which makes the Wine prefix
# <build>/wine on first use. A Wine process takes up to a second to start on a
# loaded machine, so each test executable is one CTest test and runs whole;
# its output lists the cases.
#
# Only the tests named in M16_WINDOWS_TEST_LIST are built for Windows; every other
# test is native only (docs/windows.md says why). Cases that cannot pass under
# Wine or on Windows are excluded by name with a reason (m16_wine_exclude):
# they show in CTest's summary as disabled "wine-excluded:" entries.

set(M16_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows test executables")

# Test executables built for Windows: the portable unit tests of the object
# library, the debug information and the converter core, the IDE link over
# Winsock on loopback, the sessions run over it against the ICD test double, the
# parsers of the client library, the shared socket layer on Winsock, the Win32
# serial port and the TCP port (tests/windows), and console output in wide
# characters (common/).
set(M16_WINDOWS_TEST_LIST
  m16_common_test
  m16_net_test
  objlib_test
  debuginfo_test
  tarnwick_test
  idelink_test
  session_protocol_test
  session_main_loop_test
  server_startup_test
  icdlink_poll_break_test
  sim_device_frames_test
  client_parsers_test
  serial_port_test
)

if(NOT EXISTS "${M16_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(STATUS "Windows tests: off (no GoogleTest sources in ${M16_GOOGLETEST_SOURCE}; "
                 "scripts/install-deps --windows installs them)")
  set(M16_WINDOWS_TEST_LIST "")
  return()
endif()

find_package(Threads REQUIRED)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${M16_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(target gtest gtest_main gmock gmock_main)
  # Its own warnings are not ours to fix (M16_WERROR would stop the build).
  target_compile_options(${target} PRIVATE -w)
endforeach()
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
endif()

find_program(M16_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(M16_WINE NAMES wine64 wine)
if(M16_WINE)
  set(M16_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  set(M16_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${M16_WINE_RUN} ${M16_WINE_PREFIX})
  # For a test program that opens windows (a virtual X display of its own):
  #   set_target_properties(T PROPERTIES CROSSCOMPILING_EMULATOR "${M16_WINE_DISPLAY_EMULATOR}")
  set(M16_WINE_DISPLAY_EMULATOR ${M16_WINE_RUN} --display ${M16_WINE_PREFIX})
  message(STATUS "Windows tests: built, run by CTest under ${M16_WINE}")
else()
  message(STATUS "Windows tests: built, not run (no Wine; scripts/install-deps --windows installs it)")
endif()

# m16_wine_exclude(test case reason): the case (a GoogleTest name, '*' allowed)
# of a Windows test executable does not run there; the reason is printed here
# and kept beside the case in CTest's list.
function(m16_wine_exclude test case reason)
  set_property(GLOBAL APPEND PROPERTY M16_WINE_EXCLUDED_${test} "${case}")
  message(STATUS "Windows tests: ${test}: ${case} excluded: ${reason}")
  if(M16_WINE)
    add_test(NAME "wine-excluded:${test}:${case}" COMMAND ${CMAKE_COMMAND} -E true)
    set_tests_properties("wine-excluded:${test}:${case}" PROPERTIES DISABLED TRUE LABELS "wine-excluded")
  endif()
endfunction()

# Called by m16_add_test for a Windows test executable: static (no mingw DLLs
# beside it), one CTest test running every case not excluded.
function(m16_add_windows_test name timeout)
  target_link_options(${name} PRIVATE -static)
  if(NOT M16_WINE)
    return()
  endif()
  get_property(excluded GLOBAL PROPERTY M16_WINE_EXCLUDED_${name})
  set(args "")
  if(excluded)
    list(JOIN excluded ":" filter)
    set(args "--gtest_filter=-${filter}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  # One run holds every case: the per-case limit times a margin for Wine.
  math(EXPR limit "${timeout} * 3")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit} LABELS "wine")
endfunction()

# ---- Cases that do not run on Windows under Wine --------------------------------

# GoogleTest on Windows matches a death test's message with its own simple
# regular expressions, which have no bracket expressions.
set(reason "GoogleTest's regular expressions on Windows have no [0-9]")
m16_wine_exclude(objlib_test ProcessorDeathTest.ProgrammingErrorsStopInEveryBuild "${reason}")
m16_wine_exclude(objlib_test Disassemble.OtherClassWithInstructionSetStopsTheProcess "${reason}")

# Windows refuses to open a folder as a file ("Permission denied"); POSIX opens
# it and fails the read ("Is a directory"), which these cases expect.
set(reason "Windows fails to open a folder as a file, with another message")
m16_wine_exclude(objlib_test CoffReader.DirectoryIsNotAnObject "${reason}")
m16_wine_exclude(tarnwick_test ConvertFile.IoFailuresNameTheFileAndTheReason "${reason}")

# Wine takes paths beyond MAX_PATH that Windows refuses without the \\?\
# form, so a pass would prove nothing for Windows; and mingw's remove_all
# cannot take the tree down again.
m16_wine_exclude(debuginfo_test SourceFiles.LongPathsWork "Wine takes paths Windows refuses beyond MAX_PATH")

# Wine does not hold a serial device for the handle that opened it without
# sharing: a second open succeeds.
m16_wine_exclude(serial_port_test ComPair.APortHeldOpenIsNotShared "Wine shares serial devices opened without sharing")
