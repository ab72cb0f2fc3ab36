# shellcheck shell=bash disable=SC2034  # the variables are the sourcing script's
# Sourced by the front ends' tests under Wine (icdclient_launch.sh,
# icddap_session.sh, front_end_killed.sh), which all take
#   WINE_RUN PREFIX BIN_DIR NATIVE_BUILD DEMO_DIR WORK_DIR
# BIN_DIR holds the Windows programs; NATIVE_BUILD is a native build of the
# same sources, whose demo/demo.cof (assembled by the native m16as) the
# programs debug. Sets wine_run, prefix, bin, native, demo, work and object;
# ends the test when the native build has no demo object.
absolute() { echo "$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")"; }
wine_run=$(absolute "$1") prefix=$(absolute "$2") bin=$(absolute "$3") native=$(absolute "$4")
demo=$(absolute "$5")
object="$native/demo/demo.cof"
if [[ ! -e "$object" ]]; then
  echo "no native build at $native (its demo/demo.cof): build it first (./build.sh build)" >&2
  exit 1
fi
rm -rf "$6"
mkdir -p "$6"
work=$(cd "$6" && pwd -P)

# prepare PLACE PROGRAM.exe...: the programs and the demo (demo.cof, src/)
# copied into the folder PLACE.
prepare() {
  local place=$1
  shift
  mkdir -p "$place"
  for program in "$@"; do
    cp "$bin/$program" "$place/"
  done
  cp "$object" "$place/"
  cp -r "$demo/src" "$place/src"
}

# The Windows path of a Unix path (Wine's drive Z: is the Unix root).
windows() {
  local path="Z:$1"
  echo "${path//\//\\}"
}
