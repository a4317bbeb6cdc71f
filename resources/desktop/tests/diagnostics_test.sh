#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's own logging categories, end to end. On an X server without
# MIT-SHM, with QT_LOGGING_RULES='quolbrix.*=true', standard error says in
# quolbrix.present that shared memory is not used and why; without the rule
# it says nothing of the kind. On a server with MIT-SHM the same rule says
# that shared memory is in use, and nothing about a missing extension.
#   diagnostics_test.sh <program> <folder with qolbreal.mag/.hsp>
set -uo pipefail
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -e "$2/qolbreal.mag" ] && [ -e "$2/qolbreal.hsp" ] || { echo "SKIP: no panel files in $2"; exit 77; }
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" shipped="$2"
. "$(dirname "${BASH_SOURCE[0]}")/../../../testing/xsession.sh"
xs_begin diagnostics
work="$XS_WORK"
pid=""
err=""
xs_at_exit '[ -n "$pid" ] && kill "$pid"'
fail() {
  echo "FAIL: $*"
  [ -n "$err" ] && { echo "--- program output ($err):"; cat "$err" 2> /dev/null; }
  exit 1
}

xs_home
mkdir -p "$work/data"
cp "$shipped/qolbreal.mag" "$shipped/qolbreal.hsp" "$work/data/"

# One run of the program on $DISPLAY, its standard error in $work/$1.err;
# the rest are environment settings. The first run answers the first-start
# notice; every run ends with SIGINT once the panel has shown its first
# frame (by then its surface has been made and drawn to the screen).
run() {
  err="$work/$1.err"
  shift
  (cd "$work/data" && exec env -u QT_LOGGING_RULES -u QT_LOGGING_CONF -u QT_MESSAGE_PATTERN \
      QUOLBRIX_WININI="$work/WIN.INI" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
      QUOLBRIX_TRACE_FIRST_FRAME=1 "$@" "$program" > /dev/null 2> "$err") &
  pid=$!
  answered() {
    kill -0 "$pid" 2> /dev/null || fail "the program ended before its panel was up"
    [ -s "$work/data/qolbreal.wms" ] && return 0
    local n
    n="$(xdotool search --name "LCDISP System" 2> /dev/null | head -1)"
    [ -n "$n" ] && xdotool windowfocus "$n" 2> /dev/null && xdotool key --window "$n" Return 2> /dev/null
    return 1
  }
  panel() {
    kill -0 "$pid" 2> /dev/null || fail "the program ended before its panel was up"
    xdotool search --name "Quolbrix for Windows" > /dev/null 2>&1
  }
  wait_for 60 answered || fail "the first-start notice was not answered or no mask file was made"
  wait_for 60 panel || fail "no panel window"
  wait_for 60 grep -q '^quolbrix: first frame' "$err" || fail "the panel showed no frame"
  kill -INT "$pid"
  wait_for 30 bash -c "! kill -0 $pid 2> /dev/null" || fail "the program did not end on SIGINT"
  wait "$pid"
  local rc=$?
  pid=""
  # SIGINT ends the program with the signal's own status, 130 in a shell.
  [ "$rc" -eq 130 ] || fail "exit code $rc after SIGINT, not 130"
}
# The lines of the program's categories.
ours() { grep -E '^quolbrix\.[a-z]+: ' "$1"; }

xs_xvfb -screen 0 1024x768x24 -extension MIT-SHM || fail "Xvfb without MIT-SHM did not start"
run no-shm-rule QT_LOGGING_RULES='quolbrix.*=true'
grep -Eq '^quolbrix\.present: no shared memory: the X server has no MIT-SHM extension' "$err" \
  || fail "with the rule on, quolbrix.present does not say that the server has no MIT-SHM"
grep -Eq '^quolbrix\.present: .*boxes go through the socket: the server shares no memory with us' "$err" \
  || fail "with the rule on, quolbrix.present does not say where the boxes go instead"
said="$(ours "$err" | wc -l)"

run no-shm-quiet
if ours "$err" > /dev/null || grep -Eq 'MIT-SHM|shared memory' "$err"; then
  fail "without the rule the program still speaks of shared memory"
fi

xs_xvfb || fail "Xvfb with MIT-SHM did not start"
run shm-rule QT_LOGGING_RULES='quolbrix.*=true'
grep -Eq '^quolbrix\.present: shared memory in use' "$err" \
  || fail "with the rule on and MIT-SHM there, quolbrix.present does not say that shared memory is in use"
! grep -q 'no MIT-SHM extension' "$err" || fail "a server with MIT-SHM is said to have none"
err=""
echo "diagnostics: $said lines without MIT-SHM with the rule on, none without it; shared memory in use with MIT-SHM"
