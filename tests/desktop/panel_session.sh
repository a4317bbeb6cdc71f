# SPDX-License-Identifier: MIT
# What the end-to-end checks of tests/desktop/ share (sourced after the
# tool checks): the X session kit, openbox on a private Xvfb with a private
# session bus and fresh home folders, the dry-run power-off, and the real
# program started by the launcher from a profile of the check's own.
#   . panel_session.sh NAME PROGRAM DATA-FOLDER
# gives $here, $src, $work, fail / pass (counted in $failures), and
#   panel_desktop [xs_a11y]      the desktop (with the accessibility bus)
#   start KEY=VALUE...           a fresh profile of these, then the panel ($pid, $panel)
#   stop                         SIGINT, and the program's end
#   click_lamp N                 a click on lamp N (its seed point in the hot-spot list)
#   finish                       the verdict
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../.." && pwd)"
program="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" shipped="$(cd "$3" && pwd)"
launcher="$src/resources/desktop/quolbrix-launcher.sh"
. "$src/testing/xsession.sh"
xs_begin "$1"
work="$XS_WORK"
pid=""
panel=""
failures=0
xs_at_exit '[ -n "$pid" ] && kill "$pid"'
xs_log "$work/err"
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
ini=""

panel_desktop() {
  xs_xvfb || { echo "FAIL: Xvfb did not start"; exit 1; }
  xs_home
  unset QT_QPA_PLATFORM QUOLBRIX_WININI
  export QUOLBRIX_POWEROFF_DRYRUN=1 ASAN_OPTIONS=detect_leaks=0
  xs_bus || exit 1
  if [ "${1:-}" = xs_a11y ]; then xs_a11y || { echo "FAIL: the accessibility bus did not start"; exit 1; }; fi
  xs_wm openbox || { echo "FAIL: openbox did not start"; exit 1; }
  ini="$XDG_CONFIG_HOME/quolbrix/WIN.INI"
}
find_panel() { panel="$(xdotool search --onlyvisible --name '^Quolbrix for Windows$' | head -1)"; [ -n "$panel" ]; }
framed() { xprop -id "$panel" _NET_FRAME_EXTENTS | grep -q "= "; }
start() {
  mkdir -p "$(dirname "$ini")"
  printf '[QuolbrixWindows]\n' > "$ini"
  local kv
  for kv in "$@"; do printf '%s\n' "$kv" >> "$ini"; done
  : > "$work/err"
  "$launcher" "$program" "$shipped" > "$work/out" 2> "$work/err" &
  pid=$!
  wait_for 30 find_panel && wait_for 10 framed || { echo "FAIL: no panel"; exit 1; }
}
ended() { ! kill -0 "$pid" 2> /dev/null; }
stop() {
  [ -n "$pid" ] || return 0
  if ! ended; then kill -INT "$pid"; wait_for 10 ended || kill -KILL "$pid"; fi
  wait "$pid" 2> /dev/null
  pid=""
}
key() { sed -n "s/^$1=//p" "$ini" | tr -d '\r'; }
now_ms() { xs_now_ms; }
lamp() { awk -v n="$1" '$1 == n { print $2, $3; exit }' "$shipped/qolbreal.hsp"; }
click_lamp() {
  local x y
  read -r x y < <(lamp "$1")
  xdotool mousemove --window "$panel" "$x" "$y" click 1
}
finish() {
  [ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
  echo "all $1 checks passed"
}
