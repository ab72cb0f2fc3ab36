#!/usr/bin/env bash
# icddap.exe under Wine, as an editor drives it: initialize, launch with
# "sim": true (icdsim.exe and icdserver.exe started beside it), a breakpoint at
# main.c:43, configurationDone; the target stops there (a stopped event with
# reason breakpoint, and the frame at main.c line 43); disconnect ends all.
#   icddap_session.sh WINE_RUN PREFIX BIN_DIR NATIVE_BUILD DEMO_DIR WORK_DIR
set -uo pipefail
export LC_ALL=C
source "$(dirname "$0")/front_end_setup.sh"
place="$work/session"
prepare "$place" icddap.exe icdserver.exe icdsim.exe
json_path() {  # a Windows path for JSON: forward slashes need no escapes
  echo "Z:$1"
}

coproc DAP { exec timeout 240 "$wine_run" "$prefix" "$place/icddap.exe" 2>"$work/icddap.err"; }
seq=0
send() {  # send COMMAND ARGUMENTS-JSON
  seq=$((seq + 1))
  local body="{\"seq\":$seq,\"type\":\"request\",\"command\":\"$1\",\"arguments\":$2}"
  printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body" >&"${DAP[1]}"
  echo ">> $body" >>"$work/transcript.txt"
}
receive() {  # the next message's body in $message; false after 120 s or at the end
  local line length=-1
  message=""
  while IFS= read -r -t 120 line <&"${DAP[0]}"; do
    line=${line%$'\r'}
    if [[ -z $line ]]; then
      break
    fi
    if [[ $line =~ ^Content-Length:\ *([0-9]+)$ ]]; then
      length=${BASH_REMATCH[1]}
    fi
  done
  [[ $length -ge 0 ]] && IFS= read -r -N "$length" -t 60 message <&"${DAP[0]}" || return 1
  echo "<< $message" >>"$work/transcript.txt"
}
await() {  # await PATTERN WHAT: reads messages until one matches (extended regex)
  while receive; do
    if [[ $message =~ $1 ]]; then
      return 0
    fi
  done
  echo "FAILED: no $2" >&2
  return 1
}

failures=0
check() { "$@" || failures=$((failures + 1)); }
send initialize '{"adapterID":"morvak16","linesStartAt1":true,"columnsStartAt1":true,"pathFormat":"path"}'
check await '"command":"initialize".*"success":true|"success":true.*"command":"initialize"' "initialize response"
send launch "{\"program\":\"$(json_path "$place/demo.cof")\",\"sourceDir\":\"$(json_path "$place/src")\",\"sim\":true,\"voltage\":5}"
check await '"event":"initialized"' "initialized event"
send setBreakpoints "{\"source\":{\"path\":\"$(json_path "$place/src/main.c")\"},\"breakpoints\":[{\"line\":43}]}"
check await '"command":"setBreakpoints"' "setBreakpoints response"
if [[ ! $message =~ \"verified\":true ]]; then
  echo "FAILED: the breakpoint is not verified: $message" >&2
  failures=$((failures + 1))
fi
send configurationDone '{}'
check await '"event":"stopped"' "stopped event"
if [[ ! $message =~ \"reason\":\"breakpoint\" ]]; then
  echo "FAILED: the stop is no breakpoint's: $message" >&2
  failures=$((failures + 1))
fi
send stackTrace '{"threadId":1}'
check await '"command":"stackTrace"' "stackTrace response"
if [[ ! $message =~ \"line\":43 || ! $message =~ main\.c ]]; then
  echo "FAILED: the frame is not at main.c:43: $message" >&2
  failures=$((failures + 1))
fi
send disconnect '{"terminateDebuggee":true}'
check await '"command":"disconnect"' "disconnect response"
eval "exec ${DAP[1]}>&-"  # the end of its input
wait "$DAP_PID"
status=$?
if [[ $status -ne 0 ]]; then
  echo "FAILED: icddap.exe ended with status $status" >&2
  failures=$((failures + 1))
fi
tr -d '\r' <"$work/icddap.err" | sed 's/^/    icddap.exe (standard error): /'
if [[ $failures -ne 0 ]]; then
  echo "the exchange:" >&2
  cat "$work/transcript.txt" >&2
  exit 1
fi
echo "icddap.exe: initialize, launch on icdsim.exe, a breakpoint at main.c:43, configurationDone: stopped there"
