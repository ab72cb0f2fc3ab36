#!/usr/bin/env bash
# icdclient.exe under Wine starts icdsim.exe (on a loopback TCP port) and
# icdserver.exe itself and runs the demo's session script, printing the same
# stops at the same source lines as the native icdclient does:
#   icdclient_launch.sh WINE_RUN PREFIX BIN_DIR NATIVE_BUILD DEMO_DIR WORK_DIR
# (front_end_setup.sh); the native build's icdclient is the reference. The
# programs and the demo are copied into a folder with a blank in its name, so
# that every path crosses the command lines quoted.
set -uo pipefail
source "$(dirname "$0")/front_end_setup.sh"
if [[ ! -x "$native/bin/icdclient" ]]; then
  echo "no native icdclient in $native/bin: build it first (./build.sh build)" >&2
  exit 1
fi
place="$work/demo dir"
prepare "$place" icdclient.exe icdserver.exe icdsim.exe
cp "$demo/session.icd" "$place/"

(cd "$demo/.." && timeout 120 "$native/bin/icdclient" --launch "$object" "$demo/src" --sim --batch --echo \
  -x "$demo/session.icd" >"$work/native.out" 2>"$work/native.err")
native_status=$?
timeout 300 "$wine_run" "$prefix" "$place/icdclient.exe" --launch "$(windows "$place/demo.cof")" \
  "$(windows "$place/src")" --sim --batch --echo -x "$(windows "$place/session.icd")" \
  >"$work/windows.out" 2>"$work/windows.err"
status=$?
tr -d '\r' <"$work/windows.out" >"$work/windows.txt"
tr -d '\r' <"$work/windows.err" | sed 's/^/    icdclient.exe (standard error): /'

failures=0
if [[ $status -ne 0 || $native_status -ne 0 ]]; then
  echo "FAILED: icdclient.exe status $status, the native one $native_status" >&2
  failures=1
fi
stops=$(grep -c '^stopped at main\.c:[0-9]* (' "$work/windows.txt")
if [[ $stops -lt 8 ]]; then
  echo "FAILED: $stops stops at source lines" >&2
  failures=1
fi
if ! diff -u "$work/native.out" "$work/windows.txt" >"$work/diff.txt"; then
  echo "FAILED: icdclient.exe printed other than the native icdclient:" >&2
  cat "$work/diff.txt" >&2
  failures=1
fi
grep '^stopped at ' "$work/windows.txt" | sed 's/^/    icdclient.exe: /'
if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "the demo's session: $stops stops, the same output as the native icdclient"
