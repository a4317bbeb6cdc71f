#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under window managers of other families than the
# harness's openbox, where they differ: placement at (0, 0); the About
# box's texts whole in their controls (the dialog font's units); the system
# menu's keyboard move and resize (taken by the window manager, or by the
# program where it takes none: fluxbox); free size resizable right after
# choosing it (jwm reads resizability only at a map); a saved position off
# the screens, or under a top dock (a dock that comes later too), brought
# inside the work area (openbox leaves that to the program). Each manager on
# a private 1600 x 1000 Xvfb of its own, with a fresh profile.
#
#   tests/desktop/wm_test.sh <build dir> [WM...]    (make test: all five)
#
# QUOLBRIX_DESKTOP_SHOTS=<folder> keeps the screenshots there.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$src/build/test}" && pwd)"
shift || true
all_wms=(openbox fluxbox icewm jwm xfwm4)

# ---------------------------------------------------------------- every manager in turn
if [ "${QUOLBRIX_WM_ONE:-}" = "" ]; then
  [ $# -gt 0 ] && wms=("$@") || wms=("${all_wms[@]}")
  for tool in Xvfb trayer xdotool xprop xwininfo import dbus-daemon "${wms[@]}"; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (tools/dev/install-deps.sh installs it)"; exit 1; }
  done
  [ -x "$build/app/quolbrix" ] || { echo "FAIL: no program at $build/app/quolbrix"; exit 1; }
  started=$(date +%s)
  failed=()
  for wm in "${wms[@]}"; do
    QUOLBRIX_WM_ONE="$wm" "$0" "$build" || failed+=("$wm")
  done
  echo "window managers: $(($(date +%s) - started)) s for ${wms[*]}"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "window managers: failures under ${failed[*]}"
    exit 1
  fi
  echo "window managers: all checks passed"
  exit 0
fi

# ---------------------------------------------------------------- one manager
wm="$QUOLBRIX_WM_ONE"
program="$build/app/quolbrix"
launcher="$src/resources/desktop/quolbrix-launcher.sh"
shipped="$build/share/quolbrix"
[ -e "$shipped/qolbreal.mag" ] || shipped="$src/resources"

. "$src/testing/xsession.sh"
. "$here/panel.sh"
panel_session "wm-$wm" "$wm" -screen 0 1600x1000x24
# What the layer asks of the window manager, and what it does in its stead;
# where each dialog's controls are.
export QT_LOGGING_RULES='quolbrix.wm.info=true;quolbrix.dialog.debug=true'
xs_wm "$wm" || { echo "FAIL [$wm]: $wm did not start"; exit 1; }

# The work area: "x y w h".
work_area() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4; }
# The frame's whole size: "w h".
frame_size() {
  local e w h
  e=($(extents_of "$1"))
  read -r _ _ w h < <(frame_of "$1")
  echo "$((w + e[0] + e[1])) $((h + e[2] + e[3]))"
}
# The panel's frame against the work area: "x y right bottom" (right and
# bottom counted from the work area's right and bottom edges, 0 when flush).
against_area() {
  local ax ay aw ah fx fy fw fh
  read -r ax ay aw ah < <(work_area)
  read -r fx fy _ _ < <(frame_of "$panel")
  read -r fw fh < <(frame_size "$panel")
  echo "$fx $fy $((ax + aw - fx - fw)) $((ay + ah - fy - fh))"
}
inside_area() {
  local x y r b ax ay
  read -r x y r b < <(against_area)
  read -r ax ay _ _ < <(work_area)
  [ "$x" -ge "$ax" ] && [ "$y" -ge "$ay" ] && [ "$r" -ge 0 ] && [ "$b" -ge 0 ]
}
shot() { import -window root "$shots/$1.png"; }
# Where the window manager has put it for good.
settled() {
  local now
  now="$(frame_of "$1")"
  [ "$now" = "${last_frame:-}" ] && return 0
  last_frame="$now"
  sleep 0.1
  return 1
}
# The system menu's command at a place below its first item (F10 opens it
# with none chosen): 6 is 移動, 7 サイズ変更.
menu_command() {
  local keys=(F10) n
  for ((n = 0; n < $1; n++)); do keys+=(Down); done
  activate "$panel"
  xdotool key --delay 0 "${keys[@]}" Return
}
# A keyboard move or resize from the menu; who did it: wm or program.
keyboard_moveresize() {
  local n="$1" what="$2" mark
  shift 2
  mark=$(wc -l < "$work/err")
  menu_command "$n"
  taken() { tail -n +"$((mark + 1))" "$work/err" | grep -q "keyboard for the $what"; }
  wait_for 10 taken || { fail "no word on the keyboard $what"; return 1; }
  if tail -n +"$((mark + 1))" "$work/err" | grep -q "the window manager took the keyboard for the $what"; then
    who=wm
  else
    who=program
  fi
  xdotool key --delay 120 "$@"
}

# ---------------------------------------------------------------- a fresh profile: (0, 0)
# At a fifth of the full size, so that free size can grow.
set_key SizeMode 3
"$launcher" "$program" "$shipped" > "$work/out" 2> "$work/err" &
pid=$!
notice_or_panel() { has_window "LCDISP System" || find_panel; }
wait_for 60 notice_or_panel || fail "neither the first-start notice nor the panel came up"
if has_window "LCDISP System"; then
  w="$(window_named "LCDISP System")"
  activate "$w"
  xdotool key --window "$w" Return
fi
wait_for 30 find_panel && wait_for 10 framed "$panel" || { fail "no panel after the first start"; exit 1; }
read -r fx fy cw ch < <(frame_of "$panel")
[ "$fx $fy $cw $ch" = "0 0 128 80" ] && pass "a fresh profile's panel at 1/5: frame at (0, 0), 128 x 80" ||
  fail "a fresh profile's panel at 1/5: frame at ($fx, $fy), $cw x $ch"

# ---------------------------------------------------------------- the About box's whole text
# Each text's ink, found on a screenshot inside its control's rectangle
# (from quolbrix.dialog), ends before the control's right edge: a text cut
# by its control has ink up to that edge.
mark=$(wc -l < "$work/err")
activate "$panel"
xdotool key --delay 0 F10 Down Return
about=""
wait_for 5 has_window "About Quolbrix" && about="$(window_named "About Quolbrix")"
if [ -n "$about" ] && wait_for 5 framed "$about" && wait_for 5 settled "$about"; then
  sleep 0.3
  read -r ox oy < <(xwininfo -id "$about" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
  shot about-box
  mapfile -t texts < <(tail -n +"$((mark + 1))" "$work/err" | sed -n '/dialog About Quolbrix/,$p' |
    awk '$2 == "control" && $3 == 65535 {print $4, $5, $6, $7}' | sed -n 2,4p)
  [ ${#texts[@]} -eq 3 ] || fail "the About box: ${#texts[@]} texts in quolbrix.dialog's lines, not 3"
  for t in "${texts[@]}"; do
    read -r cx cy cw ch <<< "$t"
    box="$(convert "$shots/about-box.png" -crop "${cw}x${ch}+$((ox + cx))+$((oy + cy))" +repage -fuzz 25% -format %@ info:)"
    [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { fail "the About box: no ink in the text at $t ($box)"; continue; }
    ink=$((BASH_REMATCH[3] + BASH_REMATCH[1]))
    if [ "${BASH_REMATCH[1]}" -ge 8 ] && [ "$ink" -le $((cw - 2)) ]; then
      pass "the About box: the text at ($cx, $cy) ends at $ink of its control's $cw px"
    else
      fail "the About box: the text at ($cx, $cy), $cw px wide, is cut (ink $box)"
    fi
  done
  activate "$about"
  xdotool key Escape
  about_gone() { ! has_window "About Quolbrix"; }
  wait_for 5 about_gone || fail "the About box did not close"
else
  fail "F10 Down Return: no About box"
fi

# ---------------------------------------------------------------- the keyboard move
read -r x0 y0 _ _ < <(frame_of "$panel")
if keyboard_moveresize 6 move Right Right Down Down Return; then
  moved() { read -r x y _ _ < <(frame_of "$panel"); [ "$x" -gt "$x0" ] && [ "$y" -gt "$y0" ]; }
  wait_for 5 moved && pass "移動 from the menu, then Right Right Down Down Return: moved by the $who to ($x, $y)" ||
    fail "移動 from the menu moved nothing (the $who had the keys): $(frame_of "$panel")"
  # Where the program moves it, Escape goes back.
  if [ "$who" = program ]; then
    read -r x1 y1 _ _ < <(frame_of "$panel")
    keyboard_moveresize 6 move Right Down
    there() { read -r x y _ _ < <(frame_of "$panel"); [ "$x $y" = "$((x1 + 8)) $((y1 + 8))" ]; }
    wait_for 5 there || fail "the program's keyboard move: Right Down went to $(frame_of "$panel")"
    xdotool key Escape
    back() { read -r x y _ _ < <(frame_of "$panel"); [ "$x $y" = "$x1 $y1" ]; }
    wait_for 5 back && pass "the program's keyboard move: Escape goes back to ($x1, $y1)" ||
      fail "the program's keyboard move: Escape left it at $(frame_of "$panel")"
  fi
fi

# ---------------------------------------------------------------- free size, at once
activate "$panel"
xdotool key --delay 0 F10 Down Down Return
setup=""
wait_for 5 has_window "動作制御設定" && setup="$(window_named "動作制御設定")"
if [ -n "$setup" ] && wait_for 5 framed "$setup" && wait_for 5 settled "$setup"; then
  activate "$setup"
  read -r sx sy sw sh < <(frame_of "$setup")
  e=($(extents_of "$setup"))
  # Places in the template's dialog units (242 x 132), scaled by the client.
  at() { echo "$((sx + e[0] + $1 * sw / 242)) $((sy + e[2] + $2 * sh / 132))"; }
  xdotool mousemove $(at 214 60) click 1   # 自由
  sleep 0.2
  xdotool mousemove $(at 215 80) click 1   # 設定
  gone() { ! has_window "動作制御設定"; }
  wait_for 5 gone || fail "the setup dialog did not close"
  free() { xprop -id "$panel" WM_NORMAL_HINTS | grep -q "maximum size: 640 by 400"; }
  wait_for 5 free || fail "free size: no new limits: $(xprop -id "$panel" WM_NORMAL_HINTS | tr '\n' ' ')"
  # The window managers that keep the list say so.
  allowed="$(xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS)"
  resizable() { xprop -id "$panel" _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_RESIZE; }
  case "$wm" in
    jwm | openbox | icewm)
      wait_for 5 resizable && pass "free size: the window manager offers to resize it at once" ||
        fail "free size: no resize offered: $allowed" ;;
  esac
  read -r _ _ w0 h0 < <(frame_of "$panel")
  if keyboard_moveresize 7 resize Right Right Down Down Return; then
    larger() { read -r _ _ w h < <(frame_of "$panel"); [ "$w" -gt "$w0" ] && [ "$h" -gt "$h0" ]; }
    wait_for 5 larger && pass "free size: サイズ変更 from the menu right after choosing it: $w0 x $h0 to $w x $h (the $who)" ||
      fail "free size: サイズ変更 right after choosing it resized nothing (the $who had the keys): $(frame_of "$panel")"
    sleep 0.3
    shot free-size-resized
  fi
else
  fail "no setup dialog"
fi

# ---------------------------------------------------------------- a top dock, later and at start
dock() {
  trayer --edge top --widthtype percent --width 100 --heighttype pixel --height 30 --SetPartialStrut true \
    > "$work/trayer.log" 2>&1 &
  dock_pid=$!
  xs_track "$dock_pid"
  xs_log "$work/trayer.log"
  docked() { [ "$(work_area | cut -d' ' -f2)" = 30 ]; }
  wait_for 10 docked || fail "the dock left the work area at $(work_area)"
}
# Up to the top edge (where the title bar ends up depends on the window's
# gravity as the window manager reads it).
xdotool windowmove "$panel" 40 0
at_top() { read -r x0 y0 _ _ < <(frame_of "$panel"); [ "$x0" -ge 30 ] && [ "$x0" -le 40 ] && [ "$y0" -le 0 ]; }
wait_for 5 at_top || fail "the window manager did not move the panel to the top: $(frame_of "$panel")"
dock
below_dock() { read -r x y _ _ < <(frame_of "$panel"); [ "$x $y" = "$x0 30" ]; }
wait_for 5 below_dock && pass "a top dock that comes later: the panel goes down from ($x0, $y0) to ($x0, 30)" ||
  fail "a top dock that comes later: the panel is at $(frame_of "$panel"), the work area $(work_area)"
stop
set_key PositionX 0; set_key PositionY 0
start
read -r fx fy _ _ < <(frame_of "$panel")
[ "$fx $fy" = "0 30" ] && pass "a panel saved at (0, 0) under a top dock starts at (0, 30)" ||
  fail "a panel saved at (0, 0) under a top dock: frame at ($fx, $fy), work area $(work_area)"
[ "$(key PositionX) $(key PositionY)" = "0 0" ] || fail "the stored position became $(key PositionX), $(key PositionY)"
stop
kill "$dock_pid"; wait "$dock_pid" 2> /dev/null
undocked() { [ "$(work_area | cut -d' ' -f2)" = 0 ]; }
wait_for 10 undocked || fail "the work area stayed $(work_area) after the dock went"

# ---------------------------------------------------------------- saved off the screen
# At full size, as a panel that was saved on a larger screen.
set_key SizeMode 1
for saved in "2000 200" "-700 -500"; do
  read -r sx sy <<< "$saved"
  set_key PositionX "$sx"; set_key PositionY "$sy"
  start || continue
  read -r ax ay _ _ < <(work_area)
  # Shortest: to the right edge at the same height; to the top-left corner.
  if [ "$sx" -gt 0 ]; then want_x=any want_y="$sy" want_r=0; else want_x="$ax" want_y="$ay" want_r=any; fi
  placed() {
    read -r x y r b < <(against_area)
    inside_area && [ "$y" = "$want_y" ] && { [ "$want_x" = any ] || [ "$x" = "$want_x" ]; } &&
      { [ "$want_r" = any ] || [ "$r" = "$want_r" ]; }
  }
  if wait_for 5 placed; then
    pass "saved at ($sx, $sy): the frame comes back inside the work area at ($x, $y), $r px from its right edge"
  else
    fail "saved at ($sx, $sy): frame at $(frame_of "$panel"), $(against_area), work area $(work_area)"
  fi
  [ "$(key PositionX) $(key PositionY)" = "$sx $sy" ] && pass "saved at ($sx, $sy): the stored position stays" ||
    fail "saved at ($sx, $sy): the stored position became $(key PositionX), $(key PositionY)"
  [ "$sx" = 2000 ] && { sleep 0.3; shot back-from-2000-200; }
  stop
done

echo "$wm: $(($(date +%s) - started)) s, screenshots in $shots"
if [ $failures -ne 0 ]; then
  echo "$wm: $failures failure(s)"
  exit 1
fi
