#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under Xvfb with openbox, default settings: SIGTERM runs the
# end-of-session countdown, and every frame grabbed from the window while it
# counts shows the lit digits in the one-minute colour only, none in the
# normal digit colour. With QUOLBRIX_PALETTE=off (a true-colour display) the
# countdown must still run to its end and the program end cleanly; digits
# outside the drawn boxes then keep the normal colour, as before. On a scaled
# display (QT_SCALE_FACTOR set) the same, and the panel's boxes must go
# straight to the window, enlarged, not through Qt's painting.
#   countdown_colour_test.sh <program> <folder with qolbreal.mag/.hsp>
set -uo pipefail
NAME=countdown PROGRAM_TOOLS=convert WININI_LINES=""
. "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
scale="${QT_SCALE_FACTOR:-}"
rules=()
[ -n "$scale" ] && rules=(QT_LOGGING_RULES=quolbrix.present=true)
run "${rules[@]}"
# The first start's notice, then the panel.
wait_for 60 answered || fail "the first-start notice was not answered or no panel came"
[ -s "$work/data/qolbreal.wms" ] || fail "no mask file was made"
w="$window"
sleep 1

# The digit colours the program wrote at its first start, as ImageMagick's
# histogram prints them.
colour() {
  local v
  v="$(sed -n "s/^ApplicationColor($1)=//p" "$work/WIN.INI" | tr -d '\r')"
  [ -n "$v" ] || fail "no ApplicationColor($1) in WIN.INI"
  IFS=, read -r r g b <<< "$v"
  printf '(%d,%d,%d)' "$r" "$g" "$b"
}
normal="$(colour 0)" oneminute="$(colour 4)"
# Pixels of a colour in a grabbed frame.
count() { awk -v c="$2" 'index($0, c) { sub(":", "", $1); n += $1 } END { print n + 0 }' "$1"; }
grab() { timeout 3 import -window "$w" -depth 8 ppm:- 2> /dev/null | convert ppm:- -format %c histogram:info:- > "$1" 2> /dev/null; }

grab "$work/before"
[ "$(count "$work/before" "$normal")" -gt 1000 ] || fail "no lit digits in the normal colour before the countdown"

kill -TERM "$pid"
frames=0 minuteFrames=0 mixed=0 k=0
while kill -0 "$pid" 2> /dev/null && [ "$k" -lt 400 ]; do
  f="$work/frame$k"
  k=$((k + 1))
  grab "$f" || break
  n="$(count "$f" "$normal")" m="$(count "$f" "$oneminute")"
  [ "$m" -gt 1000 ] || continue  # before the countdown's first tick, or the window going away
  frames=$((frames + 1))
  minuteFrames=$((minuteFrames + 1))
  [ "$n" -eq 0 ] || mixed=$((mixed + 1))
done
wait_for 30 bash -c "! kill -0 $pid 2> /dev/null" || fail "the program did not end after the countdown"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
[ "$minuteFrames" -ge 5 ] || fail "only $minuteFrames frames of the countdown grabbed"
if [ -n "$scale" ]; then
  grep -q "\"Quolbrix for Windows\": .*(the direct put), enlarged to device-pixel ratio $scale\$" "$work/err" ||
    fail "at scale $scale the panel's boxes did not go straight to the window"
  ! grep -q "\"Quolbrix for Windows\": boxes go through Qt's painting" "$work/err" ||
    fail "at scale $scale some of the panel's boxes went through Qt's painting"
  echo "scale $scale: the panel's boxes went straight to the window"
fi
if [ "${QUOLBRIX_PALETTE:-}" = off ] || [ "${QUOLBRIX_PALETTE:-}" = 0 ]; then
  echo "countdown colour (true colour): $frames frames, $mixed of them with digits in the normal colour"
else
  [ "$mixed" -eq 0 ] || fail "$mixed of $frames countdown frames show digits in the normal colour"
  echo "countdown colour: all $frames frames in the one-minute colour"
fi
