# Driving the real panel under a window manager: shared by the desktop
# harness and the window-manager checks, sourced after testing/xsession.sh.
# The caller sets launcher, program, shipped (what starts it), work (its
# output goes to $work/out and $work/err) and ini (its profile), and
# defines fail MESSAGE.
#
#   start [ARGS...]     starts it; waits for the panel ($panel), framed
#   stop                SIGINT, and waits for it to end
#   key NAME / set_key NAME VALUE    the profile's keys
#   frame_of ID         "x y w h": the frame's top-left corner, the client size
#   extents_of ID       the frame's "left right top bottom"
#   activate ID         activated by the window manager, as a click would
#   window_named RE / has_window RE

pid=""
panel=""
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
