#!/usr/bin/env bash
# icdclient.exe under Wine, killed while its session runs, leaves neither
# icdserver.exe nor icdsim.exe behind: they are in its Job object, which ends
# them when the killed process's handle to it closes.
#   front_end_killed.sh WINE_RUN PREFIX BIN_DIR NATIVE_BUILD DEMO_DIR WORK_DIR
# (front_end_setup.sh). The programs run from a folder of this test's own,
# which tells their processes from any other test's.
set -uo pipefail
source "$(dirname "$0")/front_end_setup.sh"
prepare "$work/killed_front_end" icdclient.exe icdserver.exe icdsim.exe
place=$(absolute "$work/killed_front_end")
# The Wine processes of our copies of the programs (Wine shows a program's
# path as its command line), not the shells and time limits around them.
ours() {
  local pid command
  for pid in $(pgrep -f 'killed_front_end' || true); do
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    case $command in
      *wine-run*) ;;
      *icdserver.exe* | *icdsim.exe* | *icdclient.exe*) echo "$pid $command" ;;
    esac
  done
}

# The session script comes from a pipe that stays open: the session lasts.
mkfifo "$work/input"
sleep 600 >"$work/input" &
holder=$!
timeout 300 "$wine_run" "$prefix" "$place/icdclient.exe" --launch "$(windows "$place/demo.cof")" \
  "$(windows "$place/src")" --sim --echo <"$work/input" >"$work/client.out" 2>"$work/client.err" &
client=$!
failures=0
# Wait for the session: the server and the simulator both running.
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  running=$(ours)
  if grep -q icdserver.exe <<<"$running" && grep -q icdsim.exe <<<"$running"; then
    sleep 1  # the server's session under way
    break
  fi
  if ! kill -0 "$client" 2>/dev/null; then
    break
  fi
  sleep 0.5
done
running=$(ours)
if ! grep -q icdserver.exe <<<"$running" || ! grep -q icdsim.exe <<<"$running"; then
  echo "FAILED: the session did not come up; running: ${running:-nothing}" >&2
  tr -d '\r' <"$work/client.err" >&2
  failures=1
else
  echo "running before the kill:"
  sed 's/^/    /' <<<"$running"
fi
# Kill the front end's own process (not the timeout or wine-run around it).
front_end=$(grep icdclient.exe <<<"$running" | head -n 1 | cut -d' ' -f1)
kill -KILL "${front_end:-$client}" 2>/dev/null
wait "$client" 2>/dev/null
left=""
deadline=$((SECONDS + 30))
while ((SECONDS < deadline)); do
  left=$(ours)
  [[ -z $left ]] && break
  sleep 0.5
done
kill "$holder" 2>/dev/null
if [[ -n $left ]]; then
  echo "FAILED: left behind 30 s after icdclient.exe was killed:" >&2
  sed 's/^/    /' <<<"$left" >&2
  for pid in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$pid" 2>/dev/null; done
  failures=1
fi
if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "icdclient.exe killed: icdserver.exe and icdsim.exe ended with it"
