#!/usr/bin/env bash
# What the Windows programs print shows in a console as the characters they
# mean, whatever the console's code page. Wine gives a program a console only
# when it runs on a terminal, so each runs on a pseudo-terminal (script(1))
# with a UTF-8 locale, where Wine's console writes UTF-8:
#   console_text.sh WINE_RUN PREFIX COMMON_TEST_EXE TARNWICK_EXE WORK_DIR
#  1. m16_common_test.exe's console cases, which need a console: GBK and ANSI
#     code page texts read back from a console screen buffer as the
#     characters they are (Wine shows bytes written to its console by the
#     ANSI code page, whatever the console's own: GBK came out garbled);
#  2. tarnwick.exe converting "café.lst" (a name of the ANSI code page): its
#     line shows the output's name as it is, "café_lst2asm.asm".
# Every wait is bounded.
set -uo pipefail

absolute() { echo "$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")"; }
wine_run=$(absolute "$1") prefix=$(absolute "$2") test_exe=$(absolute "$3") tarnwick=$(absolute "$4") work=$5
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd -P)
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# on_terminal NAME COMMAND...: runs the command on a pseudo-terminal; its
# status in $status, what the terminal showed in WORK/NAME.txt.
on_terminal() {
  local name=$1 command
  shift
  printf -v command '%q ' "$@"
  timeout 180 script -qec "$command" /dev/null </dev/null >"$work/$name.txt" 2>&1
  status=$?
}

on_terminal common_test env M16_CONSOLE_EXPECTED=1 "$wine_run" "$prefix" "$test_exe" --gtest_filter='ConsoleOnWindows.*'
if [[ $status -ne 0 ]]; then
  fail "m16_common_test's console cases: status $status"
  tr -d '\r' <"$work/common_test.txt" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' >&2
else
  echo "m16_common_test's console cases passed on a terminal"
fi

listing="$(cd "$(dirname "$0")/../.." && pwd)/converter/fuzz_corpus/blocks.lst"
cp "$listing" "$work/café.lst"
(cd "$work" && on_terminal tarnwick "$wine_run" "$prefix" "$tarnwick" "café.lst")
# Wine's console draws the text with cursor controls; the name has no blank.
shown=$(tr -d '\r' <"$work/tarnwick.txt" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')
if [[ $status -ne 0 || ! -e "$work/café_lst2asm.asm" ]]; then
  fail "tarnwick.exe café.lst: status $status; shown: $shown"
elif [[ $shown != *"café_lst2asm.asm"* ]]; then
  fail "tarnwick.exe café.lst: the terminal shows: $shown"
else
  echo "tarnwick.exe café.lst: the terminal shows café_lst2asm.asm"
fi
exit $((failures > 0))
