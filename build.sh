#!/usr/bin/env bash
# One entry point for people and CI.
#   ./build.sh demo    install what is missing, build, run the demo
#   ./build.sh test    install what is missing, build, run the whole test suite
#   ./build.sh bench   install what is missing, build, run the benchmarks
#   ./build.sh build   install what is missing and build (into ./build)
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '2,6s/^# \{0,1\}//p' "$0"
}

build() {
  scripts/install-deps
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build build -j2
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
  -h|--help|help)
    usage
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
