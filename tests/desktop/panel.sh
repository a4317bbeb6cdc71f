# SPDX-License-Identifier: MIT
# Driving the real panel under a window manager: shared by the desktop
# harness and the window-manager checks, sourced after testing/xsession.sh.
# The caller sets launcher, program and shipped (what starts it).
#
#   panel_session NAME TAG [XVFB ARGS...]
#                       the kit's session: a work folder ($work; the
#                       program's output in $work/out and $work/err,
#                       screenshots in $shots), a private Xvfb, home and
#                       bus, the dry-run power-off, a power-supply tree on
#                       mains ($psu), the profile's path ($ini)
#   fail MESSAGE / pass MESSAGE      a check's outcome (TAG before it);
#                       failures counts the failed ones
#   start [ARGS...]     starts it; waits for the panel ($panel), framed
#   stop                SIGINT, and waits for it to end
#   key NAME / set_key NAME VALUE    the profile's keys
#   frame_of ID         "x y w h": the frame's top-left corner, the client size
#   extents_of ID       the frame's "left right top bottom"
#   activate ID         activated by the window manager, as a click would
#   window_named RE / has_window RE

pid=""
panel=""
tag=""
panel_session() {
  tag="$2"
  xs_begin "$1"
  work="$XS_WORK"
  shots="${QUOLBRIX_DESKTOP_SHOTS:-$work/shots}"
  mkdir -p "$shots"
  failures=0
  started=$(date +%s)
  xs_log "$work/err"
  xs_at_exit '[ -n "${pid:-}" ] && kill "$pid"'
  xs_xvfb "${@:3}" || { echo "FAIL${tag:+ [$tag]}: Xvfb did not start"; exit 1; }
  xs_home
  unset QT_QPA_PLATFORM QUOLBRIX_WININI
  export QUOLBRIX_POWEROFF_DRYRUN=1 ASAN_OPTIONS=detect_leaks=0
  psu="$work/psu"
  mkdir -p "$psu/AC"
  echo Mains > "$psu/AC/type"; echo 1 > "$psu/AC/online"
  export QUOLBRIX_POWER_SUPPLY_DIR="$psu"
  xs_bus || exit 1
  ini="$XDG_CONFIG_HOME/quolbrix/WIN.INI"
}
fail() {
  echo "FAIL${tag:+ [$tag]}: $*"
  failures=$((failures + 1))
  [ -n "${pid:-}" ] && [ -f "$work/err" ] && { echo "--- program output:"; tail -20 "$work/err"; }
}
pass() { echo "ok [${tag:+$tag }$(($(date +%s) - started))s]: $*"; }

key() { sed -n "s/^$1=//p" "$ini" | tr -d '\r'; }
set_key() {
  mkdir -p "$(dirname "$ini")"
  [ -f "$ini" ] || printf '[QuolbrixWindows]\n' > "$ini"
  if grep -q "^$1=" "$ini"; then sed -i "s|^$1=.*|$1=$2|" "$ini"; else sed -i "/^\[QuolbrixWindows\]/a $1=$2" "$ini"; fi
}

find_panel() { panel="$(xdotool search --onlyvisible --name '^Quolbrix for Windows$' | head -1)"; [ -n "$panel" ]; }
framed() { [ -n "$1" ] && xprop -id "$1" _NET_FRAME_EXTENTS | grep -q "= "; }
start() {
  : > "$work/err"
  "$launcher" "$program" "$shipped" "$@" > "$work/out" 2> "$work/err" &
  pid=$!
  wait_for 30 find_panel || { fail "no panel window"; return 1; }
  # Mapped and framed by the window manager.
  wait_for 10 framed "$panel" || fail "the window manager did not frame the panel"
}
ended() { ! kill -0 "$pid" 2> /dev/null; }
stop() {
  [ -z "$pid" ] && return
  kill -INT "$pid" 2> /dev/null
  wait_for 10 ended || { kill -KILL "$pid"; fail "the program did not end on SIGINT"; }
  wait "$pid" 2> /dev/null
  pid=""
}

extents_of() { xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }
frame_of() {
  local id="$1" e x y w h
  [ -n "$id" ] || { echo "-1 -1 0 0"; return; }   # xwininfo without an id waits for a click
  e=($(extents_of "$id"))
  read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
      /^  Width/{w=$2} /^  Height/{h=$2} END{print x, y, w, h}')
  echo "$((x - e[0])) $((y - e[2])) $w $h"
}

is_active() { [ "$(xdotool getactivewindow 2> /dev/null)" = "$1" ]; }
activate() {
  timeout 10 xdotool windowactivate --sync "$1" 2> /dev/null
  wait_for 5 is_active "$1" || fail "window $1 ($(xdotool getwindowname "$1" 2> /dev/null)) did not become active"
}
window_named() { xdotool search --onlyvisible --name "$1" | head -1; }
has_window() { [ -n "$(window_named "$1")" ]; }
