#!/usr/bin/env bash
# Runs the serial port test with two linked pseudo-terminals mapped to COM201
# and COM202 in the Wine prefix (its dosdevices), so that bytes cross between
# two Win32 serial ports:
#   serial_pair.sh WINE_RUN PREFIX TEST_EXE WORK_DIR [TEST ARGUMENTS...]
# The mapping is removed again afterwards.
set -uo pipefail

wine_run=$1 prefix=$2 exe=$3 work=$4
shift 4
rm -rf "$work"
mkdir -p "$work"

# The prefix must exist before ports can be mapped in it.
if ! timeout 360 "$wine_run" "$prefix" "$exe" --gtest_list_tests >/dev/null; then
  echo "the test program does not run under Wine" >&2
  exit 1
fi

socat pty,raw,echo=0,link="$work/near" pty,raw,echo=0,link="$work/far" 2>"$work/socat.log" &
socat=$!
cleanup() {
  rm -f "$prefix/dosdevices/com201" "$prefix/dosdevices/com202"
  kill "$socat" 2>/dev/null
  wait "$socat" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -e "$work/near" && -e "$work/far" ]] && break
  sleep 0.1
done
if [[ ! -e "$work/near" || ! -e "$work/far" ]]; then
  echo "socat made no pseudo-terminal pair: $(cat "$work/socat.log")" >&2
  exit 1
fi
ln -sfn "$(readlink -f "$work/near")" "$prefix/dosdevices/com201"
ln -sfn "$(readlink -f "$work/far")" "$prefix/dosdevices/com202"

M16_WINE_COM_PAIR=201,202 timeout 120 "$wine_run" "$prefix" "$exe" "$@"
