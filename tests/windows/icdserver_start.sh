#!/usr/bin/env bash
# icdserver.exe under Wine, up to the point where a real ICD would be needed:
#   icdserver_start.sh WINE_RUN PREFIX ICDSERVER_EXE WORK_DIR
#  1. too few arguments: "Command Parse Faile!" on standard error, status 255;
#  2. --help: status 0;
#  3. the IDE's two connections made over Winsock on loopback, then no ICD on
#     any of COM1 to COM256: "Debugger No Find!" on standard error,
#     "stoped$unexpected\n" and its zero byte on the event connection, status 255.
# Every wait is bounded.
set -uo pipefail

wine_run=$1 prefix=$2 exe=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
run() {  # run NAME ARGS...: status in $status, output in WORK/NAME.out and .err
  local name=$1
  shift
  timeout 120 "$wine_run" "$prefix" "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}

for args in "" "1" "1 2 3 4"; do
  # shellcheck disable=SC2086 # the arguments are words
  run few $args
  if [[ $status -ne 255 ]] || ! grep -q "Command Parse Faile!" "$work/few.err"; then
    fail "with arguments '$args': status $status, standard error: $(tr -d '\r' <"$work/few.err")"
  else
    echo "arguments '$args': status 255, Command Parse Faile!"
  fi
done

run help --help
if [[ $status -ne 0 || ! -s "$work/help.out" ]]; then
  fail "--help: status $status, nothing printed"
else
  echo "--help: status 0, $(head -n 1 "$work/help.out" | tr -d '\r')"
fi

# Two ports nothing listens on (a connection attempt is refused).
pick_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo 0
}
request_port=$(pick_port)
event_port=$(pick_port)
while [[ $event_port == "$request_port" ]]; do event_port=$(pick_port); done

timeout 180 "$wine_run" "$prefix" "$exe" "$request_port" "$event_port" "Z:\\nowhere" "Z:\\nowhere\\x.cof" 4096 \
  >"$work/session.out" 2>"$work/session.err" &
server=$!
connect() {  # connect PORT FD: retries for up to 60 s while nothing listens
  local deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    if eval "exec $2<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; then
      return 0
    fi
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
event_text=""
if connect "$request_port" 3 && connect "$event_port" 4; then
  # The scan of 256 COM ports ends in seconds; the stop event follows.
  IFS= read -r -d '' -t 90 event_text <&4
else
  fail "could not connect to icdserver.exe on ports $request_port and $event_port"
fi
deadline=$((SECONDS + 60))
while kill -0 "$server" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
if kill -0 "$server" 2>/dev/null; then
  kill "$server"
  fail "icdserver.exe was still running 60 s after the scan"
fi
wait "$server"
status=$?
exec 3>&- 4>&-
if [[ $status -ne 255 ]] || ! grep -q "Debugger No Find!" "$work/session.err" ||
  [[ $event_text != $'stoped$unexpected\n' ]]; then
  fail "session without an ICD: status $status, event text '$event_text'," \
    "standard error: $(tr -d '\r' <"$work/session.err")"
else
  echo "session without an ICD: both connections made, status 255, Debugger No Find!, stoped\$unexpected"
fi
tr -d '\r' <"$work/session.out" | sed 's/^/    icdserver.exe: /'

if [[ $failures -ne 0 ]]; then
  exit 1
fi
