# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts that run the program itself from a data
# folder of their own: $1 the program, $2 the folder with the panel files,
# NAME the kit's name for the run, then the tools it needs. Sets up the kit
# (Xvfb, home, openbox), the data folder and WIN.INI (the lines of
# WININI_LINES, under [QuolbrixWindows]), and gives:
#   run [ENV=VALUE...]   starts the program in the background, pid in $pid
#   panel / answered     the panel is up (answered: the first start's notice
#                        answered on the way); its window in $window
#   ended                the program is gone
#   reap WHAT            waits for its end (60 s), which must be with status
#                        0; the milliseconds since $t0 in $tend
#   fail WHY             says why, shows the program's output, exits 1
for tool in Xvfb xdotool openbox import dbus-daemon ${PROGRAM_TOOLS:-}; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -e "$2/qolbreal.mag" ] && [ -e "$2/qolbreal.hsp" ] || { echo "SKIP: no panel files in $2"; exit 77; }
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" shipped="$2"
. "$(dirname "${BASH_SOURCE[0]}")/../../../testing/xsession.sh"
xs_begin "$NAME"
work="$XS_WORK"
pid=""
xs_at_exit '[ -n "$pid" ] && kill -KILL "$pid"'
xs_log "$work/err"
fail() {
  echo "FAIL: $*"
  echo "--- program output:"; cat "$work/err" 2> /dev/null
  [ -s "$work/xsmp.log" ] && { echo "--- session manager:"; cat "$work/xsmp.log"; }
  exit 1
}

xs_xvfb || fail "Xvfb did not start"
xs_home
xs_wm openbox || fail "openbox did not start"
mkdir -p "$work/data"
cp "$shipped/qolbreal.mag" "$shipped/qolbreal.hsp" "$work/data/"
printf '[QuolbrixWindows]\n%s' "$WININI_LINES" > "$work/WIN.INI"

window=""
panel() { window="$(xdotool search --onlyvisible --name '^Quolbrix for Windows$' 2> /dev/null | head -1)"; [ -n "$window" ]; }
ended() { ! kill -0 "$pid" 2> /dev/null; }
reap() {
  local rc
  wait_for 60 ended || fail "$1: the program did not end"
  tend=$(($(xs_now_ms) - t0))
  wait "$pid"
  rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc"
}
# The first start's notice is answered; later starts have their masks.
answered() {
  panel && return 0
  ended && fail "the program ended before its panel came"
  local n
  n="$(xdotool search --name "LCDISP System" 2> /dev/null | head -1)"
  # The notice goes on the press: the release is sent as well, or Return
  # stays down for the keys typed later.
  [ -n "$n" ] && { xdotool key --window "$n" Return 2> /dev/null; xdotool keyup Return; }
  return 1
}
run() {
  : > "$work/err"
  (cd "$work/data" && exec env QUOLBRIX_WININI="$work/WIN.INI" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
      "$@" "$program" > "$work/out" 2> "$work/err") &
  pid=$!
}
