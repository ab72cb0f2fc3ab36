#!/usr/bin/env bash
# One entry point for people and CI.
#   ./build.sh demo    install what is missing, build, run the demo
#   ./build.sh test    install what is missing, build, run the whole test suite
#   ./build.sh bench   install what is missing, build, run the benchmarks
#   ./build.sh build   install what is missing and build (into ./build)
#   ./build.sh windows       install what is missing, cross-build the Windows
#                            programs and tests (into ./build-mingw; programs in bin/)
#   ./build.sh windows-test  the same, then run the Windows tests under Wine
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,9s/^# \{0,1\}//p' "$0"
}

build() {
  scripts/install-deps
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build build -j2
}

# The Windows build; native: a native build whose tarnwick is the reference
# for tarnwick.exe.
windows() {
  scripts/install-deps --windows
  cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DM16_NATIVE_BUILD="$PWD/build" >/dev/null
  cmake --build build-mingw -j2
}

case "${1:-}" in
  demo)
    build
    scripts/demo build
    ;;
  test)
    build
    ctest --test-dir build --output-on-failure -j2
    ;;
  bench)
    build
    cmake --build build -j2 --target m16_benchmarks
    scripts/bench build
    ;;
  build)
    build
    ;;
  windows)
    windows
    ;;
  windows-test)
    build
    windows
    ctest --test-dir build-mingw --output-on-failure -j2
    ;;
  -h|--help|help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
