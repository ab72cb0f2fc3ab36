#!/usr/bin/env bash
# One entry point for people and CI.
#   ./build.sh demo    install what is missing, build the debugger programs (quietly), run the demo
#   ./build.sh test    install what is missing, build everything, run the whole test suite
#   ./build.sh bench   install what is missing, build, run the benchmarks
#   ./build.sh build   install what is missing and build everything (into ./build)
#   ./build.sh windows       install what is missing, cross-build the Windows
#                            programs and tests (into ./build-mingw; programs in bin/)
#   ./build.sh windows-test  the same, then run the Windows tests under Wine
#   ./build.sh vscode-test   install what is missing (with code-server and Chromium), build
#                            icddap and the demo, run the extension's test in a real VS Code
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,11s/^# \{0,1\}//p' "$0"
}

configure() {
  scripts/install-deps
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() {
  configure "$@"
  cmake --build build -j2
}

# Builds the targets with one progress line instead of the compiler's lines;
# the full log is shown only when the build fails (and kept in build/build.log).
quiet_build() {
  configure
  local log=build/build.log
  local line
  local terminal=false
  [[ -t 1 ]] && terminal=true
  $terminal || echo "building: $* (log in $log)"
  set +e
  cmake --build build -j2 --target "$@" 2>&1 | tee "$log" | while IFS= read -r line; do
    if $terminal && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\rbuilding: %s  [%s/%s]' "$*" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done
  local status=${PIPESTATUS[0]}
  set -e
  $terminal && printf '\r\033[K'
  if [[ $status -ne 0 ]]; then
    echo "build failed; its log follows (also in $log)" >&2
    cat "$log" >&2
    exit "$status"
  fi
  echo "built: $*"
}

# The Windows build; M16_NATIVE_BUILD: a native build whose tarnwick is the
# reference for tarnwick.exe.
windows() {
  scripts/install-deps --windows
  cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DM16_NATIVE_BUILD="$PWD/build" >/dev/null
  cmake --build build-mingw -j2
}

case "${1:-}" in
  demo)
    quiet_build icdclient icdserver icdsim icddap demo_object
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
  vscode-test)
    scripts/install-deps --vscode
    quiet_build icddap icdserver icdsim demo_object
    editors/vscode/test/run build
    ;;
  -h|--help|help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
