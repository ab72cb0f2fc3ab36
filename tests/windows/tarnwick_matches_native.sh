#!/usr/bin/env bash
# tarnwick.exe under Wine converts each listing to the same bytes, with the
# same exit status, as the native tarnwick (the reference):
#   tarnwick_matches_native.sh WINE_RUN PREFIX TARNWICK_EXE NATIVE_TARNWICK WORK_DIR LISTING...
# Each listing is converted in a folder of its own, by its bare name; the first
# one also by its full Windows path (Z:\...), and once in a folder with a
# Chinese name. A large generated listing (when a native tarnwick_make_listing
# sits beside the native tarnwick) runs the read-ahead and write-behind threads.
# What tarnwick.exe prints is shown, not compared: a windowed build may have no
# console under Wine.
set -uo pipefail

absolute() { echo "$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")"; }
wine_run=$(absolute "$1") prefix=$(absolute "$2") exe=$(absolute "$3") native=$(absolute "$4") work=$5
shift 5
listings=()
for listing in "$@"; do
  listings+=("$(absolute "$listing")")
done
set -- "${listings[@]}"
if [[ ! -x "$native" ]]; then
  echo "no native tarnwick at $native: build it first (./build.sh build), or set M16_NATIVE_BUILD" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
cases=()
for listing in "$@"; do
  cases+=("$(basename "$listing" .lst)|$listing|bare")
done
cases+=("$(basename "$1" .lst)-full|$1|full")
cases+=("测试-$(basename "$1" .lst)|$1|bare")
maker="$(dirname "$native")/tarnwick_make_listing"
if [[ -x "$maker" ]]; then
  "$maker" "$work/large.lst" 4 >/dev/null
  cases+=("large|$work/large.lst|bare")
fi

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name listing form <<<"$entry"
  file=$(basename "$listing")
  output="${file%???}_lst2asm.asm"
  for side in native windows; do
    mkdir -p "$work/$name/$side"
    cp "$listing" "$work/$name/$side/$file"
  done

  (cd "$work/$name/native" && timeout 60 "$native" "$file" >console.txt 2>&1)
  native_status=$?

  argument=$file
  if [[ $form == full ]]; then
    # Wine's drive Z: is the Unix root.
    argument="Z:$(cd "$work/$name/windows" && pwd -P)/$file"
    argument=${argument//\//\\}
  fi
  (cd "$work/$name/windows" && timeout 120 "$wine_run" "$prefix" "$exe" "$argument" >console.txt 2>&1)
  windows_status=$?

  ours="$work/$name/native/$output" theirs="$work/$name/windows/$output"
  verdict=same
  if [[ $windows_status -ge 124 ]]; then
    verdict="tarnwick.exe did not run or did not finish (status $windows_status)"
  elif [[ $native_status -ge 124 ]]; then
    verdict="the native tarnwick did not run or did not finish (status $native_status)"
  elif [[ $native_status -ne $windows_status ]]; then
    verdict="exit status $windows_status, native $native_status"
  elif [[ -e "$ours" && ! -e "$theirs" ]]; then
    verdict="no $output"
  elif [[ ! -e "$ours" && -e "$theirs" ]]; then
    verdict="$output written, native wrote none"
  elif [[ -e "$ours" ]] && ! cmp -s "$ours" "$theirs"; then
    verdict="$output differs: $(cmp "$ours" "$theirs" 2>&1 | head -n 1)"
  fi
  printf '%-28s status %d  %s\n' "$name" "$windows_status" "$verdict"
  if [[ -s "$work/$name/windows/console.txt" ]]; then
    tr -d '\r' <"$work/$name/windows/console.txt" | sed 's/^/    tarnwick.exe: /'
  fi
  [[ $verdict == same ]] || failures=$((failures + 1))
done
if [[ $failures -ne 0 ]]; then
  echo "$failures of ${#cases[@]} conversions differ from the native tarnwick" >&2
  exit 1
fi
echo "all ${#cases[@]} conversions match the native tarnwick"
