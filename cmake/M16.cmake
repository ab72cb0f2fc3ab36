# Build helpers shared by every directory of the project.
#
#   m16_platform_sources(VAR base...)   appends base_posix.cpp or base_win32.cpp
#   m16_add_program(name SOURCES ... LIBS ... [HOST_ONLY] [INSTALL] [DESCRIPTION text])
#                                       a program users run, in <build>/bin;
#                                       INSTALL: `cmake --install` and the package carry it,
#                                       with a man page made from its --help (help2man);
#                                       on Windows each gets a version resource and a manifest
#   m16_add_test_program(name SOURCES ... LIBS ...)
#                                       a program that tests or the scripts run (a test double,
#                                       a fixture's maker), in <build>/tests/bin; native only
#   m16_add_bench_program(name SOURCES ... LIBS ...)
#                                       a benchmark that scripts/bench.d runs, in <build>/bench;
#                                       native only
#   m16_add_test(name SOURCES ... LIBS ... [TIMEOUT s] [SERIAL])
#   m16_add_fuzzer(name SOURCES ... LIBS ... [CORPUS dir])
#   m16_add_benchmark(name SOURCES ... LIBS ...)
#                                       a Google Benchmark binary (bench_*), in <build>/bench
#
# <build>/bin holds only what `cmake --install` installs (tests/install_check.cmake
# checks it), so that it can be put on PATH as it is.
#
# Windows builds hold the tests that cmake/WindowsTests.cmake names (run under
# Wine); fuzzers and benchmarks exist only in native builds.  In a
# fuzzing build (M16_FUZZ) every fuzzer is a real libFuzzer binary; in every
# other native build it is a small driver that replays its seed corpus, so the
# seeds run as a regression test.

include(GNUInstallDirs)

if(WIN32)
  set(M16_HOST OFF)
  enable_language(RC)
else()
  set(M16_HOST ON)
endif()

# ccache, when the machine has it, makes rebuilds of unchanged sources free.
option(M16_CCACHE "Compile through ccache when it is installed" ON)
if(M16_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(M16_CCACHE_PROGRAM ccache)
  if(M16_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${M16_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${M16_CCACHE_PROGRAM})
  endif()
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  if(M16_WERROR)
    add_compile_options(-Werror)
  endif()
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 (Release) warns falsely that std::string's inlined copies
  # overlap (-Wrestrict, "accessing 9223372036854775810 or more bytes").
  add_compile_options(-Wno-restrict)
endif()

if(M16_SANITIZE)
  # Any report fails the run: nothing is reported and then let pass.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(M16_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "M16_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(M16_HOST)
  find_package(Threads REQUIRED)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  find_package(benchmark QUIET)
else()
  option(M16_WINDOWS_TESTS "Build the portable tests as Windows executables (run under Wine)" ON)
  if(M16_WINDOWS_TESTS)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsTests.cmake)
  endif()
endif()

# Where the programs land (see above).
set(M16_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(M16_TEST_PROGRAM_DIR ${CMAKE_BINARY_DIR}/tests/bin)
set(M16_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)

add_custom_target(m16_fuzzers)
add_custom_target(m16_benchmarks)
set_property(GLOBAL PROPERTY M16_FUZZER_LIST "")

function(m16_platform_sources var)
  set(list ${${var}})
  foreach(base IN LISTS ARGN)
    if(WIN32)
      list(APPEND list ${base}_win32.cpp)
    else()
      list(APPEND list ${base}_posix.cpp)
    endif()
  endforeach()
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# A Windows program's version resource (the project's version; description
# defaults to the program's name) and application manifest (DPI-aware, common
# controls 6, run as the invoker), from the templates in common/win32/.
function(m16_windows_resources name description)
  if(NOT description)
    set(description "${name}")
  endif()
  set(M16_RC_PROGRAM "${name}")
  set(M16_RC_DESCRIPTION "${description}")
  set(M16_RC_VERSION4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_resources")
  set(M16_RC_MANIFEST "${dir}/${name}.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/common/win32/app.manifest.in "${M16_RC_MANIFEST}" @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/common/win32/version.rc.in "${dir}/version.rc" @ONLY)
  target_sources(${name} PRIVATE "${dir}/version.rc")
endfunction()

function(m16_add_program name)
  cmake_parse_arguments(P "HOST_ONLY;INSTALL" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  if(P_HOST_ONLY AND NOT M16_HOST)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${M16_PROGRAM_DIR})
  set_property(GLOBAL APPEND PROPERTY M16_PROGRAM_LIST ${name}${CMAKE_EXECUTABLE_SUFFIX})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
    m16_windows_resources(${name} "${P_DESCRIPTION}")
  endif()
  if(P_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    m16_man_page(${name} "${P_DESCRIPTION}")
  endif()
endfunction()

# The man page of an installed program, made at build time from its --help
# and --version by help2man and installed into share/man/man1. Native builds
# only (the programs must run here); without help2man there are none.
if(M16_HOST)
  find_program(M16_HELP2MAN help2man)
  find_program(M16_GZIP gzip)
  if(M16_HELP2MAN)
    message(STATUS "Man pages: made with ${M16_HELP2MAN}")
  else()
    message(STATUS "Man pages: skipped (no help2man; scripts/install-deps installs it)")
  endif()
endif()
function(m16_man_page name description)
  if(NOT M16_HOST OR NOT M16_HELP2MAN)
    return()
  endif()
  # "name: what it is" (the Windows resources' form) gives the NAME line's text.
  string(REGEX REPLACE "^${name}: " "" summary "${description}")
  if(summary)
    set(summary "--name=${summary}")
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1)
  set(commands COMMAND ${M16_HELP2MAN} --no-info --section=1 --source=morvak16-tools
                       ${summary} --output=${page} $<TARGET_FILE:${name}>)
  if(M16_GZIP)
    list(APPEND commands COMMAND ${M16_GZIP} -9nf ${page})
    set(page ${page}.gz)
  endif()
  add_custom_command(OUTPUT ${page} ${commands}
                     DEPENDS ${name}
                     COMMENT "Man page of ${name} from its --help"
                     VERBATIM)
  add_custom_target(${name}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# A native program for the build's own use, in dir.
function(m16_add_native_program name dir)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT M16_HOST)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# Test doubles and the scripts' helper programs.
function(m16_add_test_program name)
  m16_add_native_program(${name} ${M16_TEST_PROGRAM_DIR} ${ARGN})
endfunction()

# A benchmark program with a main of its own (scripts/bench.d runs it).
function(m16_add_bench_program name)
  m16_add_native_program(${name} ${M16_BENCH_DIR} ${ARGN})
  if(TARGET ${name})
    add_dependencies(m16_benchmarks ${name})
  endif()
endfunction()

function(m16_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT M16_HOST AND NOT name IN_LIST M16_WINDOWS_TEST_LIST)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(NOT M16_HOST)
    m16_add_windows_test(${name} ${T_TIMEOUT})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

function(m16_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT M16_HOST)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(F_CORPUS)
    get_filename_component(corpus "${F_CORPUS}" ABSOLUTE)
  else()
    set(corpus "")
  endif()
  if(M16_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(m16_fuzzers ${name})
    set_property(GLOBAL APPEND PROPERTY M16_FUZZER_LIST "${name}\t$<TARGET_FILE:${name}>\t${corpus}")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(corpus)
      add_test(NAME ${name}.seeds COMMAND ${name} ${corpus})
      set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 120)
    endif()
  endif()
endfunction()

function(m16_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT M16_HOST OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${M16_BENCH_DIR})
  add_dependencies(m16_benchmarks ${name})
endfunction()

# Writes fuzzers.txt (name, binary, seed corpus; tab-separated) for .ci/run,
# and takes out of <build>/bin what an older build left there that is no
# program of m16_add_program any more (test programs and benchmarks that have
# moved to tests/bin and bench).
function(m16_finish)
  get_property(programs GLOBAL PROPERTY M16_PROGRAM_LIST)
  file(GLOB present RELATIVE ${M16_PROGRAM_DIR} ${M16_PROGRAM_DIR}/*)
  foreach(name IN LISTS present)
    if(NOT name IN_LIST programs AND NOT IS_DIRECTORY ${M16_PROGRAM_DIR}/${name})
      message(STATUS "Removing ${M16_PROGRAM_DIR}/${name}: not a program of this build")
      file(REMOVE ${M16_PROGRAM_DIR}/${name})
    endif()
  endforeach()
  get_property(list GLOBAL PROPERTY M16_FUZZER_LIST)
  string(REPLACE ";" "\n" text "${list}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${text}\n")
endfunction()
