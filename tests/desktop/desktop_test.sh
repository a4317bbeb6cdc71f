#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under a window manager: openbox and a tray (trayer) on a
# private Xvfb, a private session bus, fresh home and XDG folders, the
# dry-run power-off and a fake power-supply tree. Driven with xdotool, read
# with xprop / xwininfo and screenshots. Every check waits for a condition;
# sleeps only pace the polling.
#
#   tests/desktop/desktop_test.sh <build dir>        (make test passes build/test)
#
# QUOLBRIX_DESKTOP_SHOTS=<folder> keeps the screenshots there.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$src/build/test}" && pwd)"
program="$build/app/quolbrix"
launcher="$src/resources/desktop/quolbrix-launcher.sh"
shipped="$build/share/quolbrix"
[ -e "$shipped/qolbreal.mag" ] || shipped="$src/resources"
for tool in Xvfb openbox trayer xdotool xprop xwininfo import convert compare dbus-daemon \
            desktop-file-validate appstreamcli; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (tools/dev/install-deps.sh installs it)"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: no program at $program"; exit 1; }

. "$src/testing/xsession.sh"
. "$here/panel.sh"
panel_session desktop "" -screen 0 1024x768x24
xs_at_exit '[ -n "${watcher:-}" ] && kill "$watcher"'
mkdir -p "$psu/BAT0"
echo Battery > "$psu/BAT0/type"; echo Charging > "$psu/BAT0/status"
echo 20000000 > "$psu/BAT0/energy_now"; echo 10000000 > "$psu/BAT0/power_now"
xs_wm openbox || { echo "FAIL: openbox did not start"; exit 1; }

data="$XDG_DATA_HOME/quolbrix"
# ---------------------------------------------------------------- helpers
hints() { xprop -id "$1" WM_NORMAL_HINTS; }
# The root's children's events from here on (the window manager's framing
# moves a window from the root into its frame): watch_root ... unwatch_root.
watch_root() {
  : > "$work/root-events"
  xev -root -event substructure -event property > "$work/root-events" 2>&1 &
  watcher=$!
  watching() {
    xprop -root -f _QUOLBRIX_TEST_WATCH 8s -set _QUOLBRIX_TEST_WATCH "$watcher"
    grep -q _QUOLBRIX_TEST_WATCH "$work/root-events"
  }
  wait_for 5 watching || fail "xev does not watch the root"
}
unwatch_root() { kill "$watcher" 2> /dev/null; wait "$watcher" 2> /dev/null; }
# How often a window was moved into a frame since watch_root.
framings() {
  printf -v hex '0x%x' "$1"
  grep -A1 '^ReparentNotify' "$work/root-events" | grep -c "window $hex, parent "
}
state_of() { xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'; }
shot() { import -window root "$shots/$1.png"; }
# Mean brightness (0..1) of a box of a screenshot.
mean_of() { convert "$1" -crop "$2" +repage -format "%[fx:mean]" info:; }
# A mapped window of the program of the given type (POPUP_MENU, TOOLTIP).
of_type() (
  for w in $(xdotool search --onlyvisible --class 'org.quolbrix.Quolbrix'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q "_NET_WM_WINDOW_TYPE_$1" && exit 0
  done
  exit 1
)
# A popup menu: a mapped override-redirect window of the program that is
# neither its tooltip nor its tray icon.
menu_open() (
  for w in $(xdotool search --onlyvisible --class 'org.quolbrix.Quolbrix'); do
    info="$(xwininfo -id "$w")"
    grep -q "Override Redirect State: yes" <<< "$info" || continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP && continue
    [ "$(awk '/^  Width/{print $2}' <<< "$info")" -gt 40 ] && [ "$(awk '/^  Height/{print $2}' <<< "$info")" -gt 40 ] && exit 0
  done
  exit 1
)
# Saves the position with the system menu's fifth command, keys typed at
# once (the first keyboard use of the menu must not lose any).
save_position() {
  set_key PositionX -999     # read at start-up only: the save must write it again
  activate "$panel"
  xdotool key --delay 0 F10 Down Down Down Down Down Return
  saved() { [ "$(key PositionX)" != "-999" ]; }
  wait_for 5 saved
}

# ---------------------------------------------------------------- desktop files
entry="$work/org.quolbrix.Quolbrix.desktop"
sed "s|@QUOLBRIX_LAUNCHER@|/usr/bin/quolbrix|" "$src/resources/desktop/org.quolbrix.Quolbrix.desktop.in" > "$entry"
if out="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$out" ]; then pass "desktop entry validates"
else fail "desktop-file-validate: $out"; fi
grep -qx "StartupWMClass=org.quolbrix.Quolbrix" "$entry" && pass "StartupWMClass" || fail "no StartupWMClass"
if out="$(appstreamcli validate --no-net "$src/resources/desktop/org.quolbrix.Quolbrix.metainfo.xml" 2>&1)"; then
  pass "metainfo validates"
else fail "appstreamcli: $out"; fi
prefix="$work/prefix"
if cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  n="$(grep -c "/libexec/quolbrix/quolbrix$" "$work/install.log")"
  [ "$n" -eq 1 ] && pass "cmake --install installs the program once" || fail "program installed $n times"
  out="$("$prefix/bin/quolbrix" --version 2>&1)"
  [ "$out" = "quolbrix $(sed -n 's/^project(quolbrix VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")" ] &&
    pass "the installed quolbrix --version: $out" || fail "quolbrix --version said: $out"
  for s in 16 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${s}x$s/apps/quolbrix.png" ] || fail "no ${s}x$s icon installed"
  done
else
  fail "cmake --install failed: $(tail -3 "$work/install.log")"
fi

# ---------------------------------------------------------------- no display
out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1)"; rc=$?
[ $rc -eq 1 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && [[ "$out" == *display* ]] &&
  pass "no display: one line, exit 1" || fail "no display: exit $rc, said: $out"
out="$(env -u WAYLAND_DISPLAY DISPLAY=:1299.7 "$program" 2>&1 | grep -v XDG_RUNTIME)"; rc=${PIPESTATUS[0]}
[ $rc -eq 1 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && pass "unreachable display: one line, exit 1" ||
  fail "unreachable display: exit $rc, said: $out"

# ---------------------------------------------------------------- first start
"$launcher" "$program" "$shipped" > "$work/out" 2> "$work/err" &
pid=$!
notice() { has_window "LCDISP System"; }
notice_or_panel() { notice || find_panel; }
wait_for 60 notice_or_panel || fail "neither the first-start notice nor the panel came up"
if notice; then
  w="$(window_named "LCDISP System")"
  activate "$w"
  xdotool key --window "$w" Return
fi
wait_for 60 test -s "$data/qolbreal.wms" || fail "no mask file made"
wait_for 30 find_panel || fail "no panel after the first start"
wait_for 10 framed "$panel" || fail "the window manager did not frame the panel"

# 1. A fresh profile's (0, 0) reaches the window manager.
hints "$panel" | grep -Eq "specified location: 0, 0" && pass "1: (0, 0) is a program-given position" ||
  fail "1: no position hint: $(hints "$panel" | tr '\n' ' ')"
read -r fx fy cw ch < <(frame_of "$panel")
[ "$fx $fy" = "0 0" ] && pass "1: frame at (0, 0)" || fail "1: frame at ($fx, $fy)"
[ "$cw x $ch" = "640 x 400" ] || fail "1: client $cw x $ch"
sleep 0.3
shot panel-at-origin

# Integration: the class, the icon, the tooltip.
xprop -id "$panel" WM_CLASS | grep -q '"org.quolbrix.Quolbrix", "org.quolbrix.Quolbrix"' &&
  pass "WM_CLASS is the desktop id" || fail "WM_CLASS: $(xprop -id "$panel" WM_CLASS)"
# The enlarged sizes follow the first frame.
icon_sizes() { xprop -len 4000000 -id "$panel" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' '; }
all_icon_sizes() {
  local s sizes; sizes="$(icon_sizes)"
  for s in 16 32 48 64 128 256; do [[ "$sizes" == *"($s x $s)"* ]] || return 1; done
}
wait_for 5 all_icon_sizes
sizes="$(icon_sizes)"
for s in 16 32 48 64 128 256; do [[ "$sizes" == *"($s x $s)"* ]] || fail "window icon lacks $s x $s ($sizes)"; done
pass "window icon sizes: $sizes"

# 7. A hover shows how to open the menu.
tip() { of_type TOOLTIP; }
xdotool mousemove --window "$panel" 320 150; sleep 0.1; xdotool mousemove --window "$panel" 322 152
wait_for 5 tip && pass "7: hovering shows a tooltip" || fail "7: no tooltip after a hover"
sleep 0.2
shot hover-tip
xdotool mousemove 900 700

# 5. Dialogs: transient for the panel, modal, no minimise or maximise function.
activate "$panel"
xdotool key --delay 0 F10 Down Return
about=""
wait_for 5 has_window "About Quolbrix" && about="$(window_named "About Quolbrix")"
if [ -n "$about" ]; then
  wait_for 5 framed "$about" || fail "5: the about box was not framed"
  printf -v panelhex '0x%x' "$panel"
  xprop -id "$about" WM_TRANSIENT_FOR | grep -q "$panelhex" && pass "5: about box is transient for the panel" ||
    fail "5: about box transient: $(xprop -id "$about" WM_TRANSIENT_FOR)"
  xprop -id "$about" _NET_WM_STATE | grep -q MODAL && pass "5: about box is modal" || fail "5: about box not modal"
  mwm=($(xprop -id "$about" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g'))
  (( (mwm[1] & 0x18) == 0 )) && pass "5: about box offers no minimise/maximise (MWM functions ${mwm[1]})" ||
    fail "5: about box MWM functions ${mwm[1]}"
  # openbox maximises every resizable window on a title double click: it must not stick.
  read -r ax ay aw ah < <(frame_of "$about")
  xdotool mousemove $((ax + 60)) $((ay + 8)) click --repeat 2 --delay 80 1
  sleep 0.5
  unmax() { read -r _ _ w _ < <(frame_of "$about"); [ "$w" -lt 900 ]; }
  wait_for 3 unmax && pass "5: the about box cannot be maximised" || fail "5: the about box stayed maximised"
  activate "$about"
  xdotool key --window "$about" Escape
  wait_for 5 bash -c "! xdotool search --onlyvisible --name 'About Quolbrix' | grep -q ." || fail "about box did not close"
else
  fail "8: F10 Down Return typed at once did not open the about box"
fi

# 11. Another program's window over the panel: when it goes, what it covered
# is the panel again (the expose is answered).
convert -size 300x200 xc:white "$work/cover.png"
display -geometry +150+120 "$work/cover.png" 2> /dev/null &
cover=$!
covered() { xdotool search --onlyvisible --name "cover.png" > /dev/null 2>&1; }
if wait_for 5 covered; then
  sleep 0.5
  kill "$cover"
  wait "$cover" 2> /dev/null
  sleep 0.5
  shot panel-uncovered
  under="300x200+150+120"
  before="$(mean_of "$shots/panel-at-origin.png" "$under")"
  after="$(mean_of "$shots/panel-uncovered.png" "$under")"
  awk -v a="$before" -v b="$after" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a > 0.05 && d < 0.02) }' &&
    pass "11: the panel is drawn again where a window covered it (mean $after, before $before)" ||
    fail "11: the panel is not drawn again where a window covered it (mean $after, before $before)"
else
  kill "$cover" 2> /dev/null
  fail "11: no covering window"
fi
stop

# 2. Position save and restart is a fixed point, in every size mode.
for mode in 1 2 3 4; do
  rm -f "$ini"
  set_key SizeMode "$mode"; set_key PositionX 37; set_key PositionY 53; set_key Width 321; set_key Height 201
  prev=""
  ok=1
  for cycle in 1 2 3 4 5; do
    watch_root
    start || { ok=0; unwatch_root; break; }
    read -r fx fy cw ch < <(frame_of "$panel")
    if [ "$fx $fy" != "37 53" ]; then fail "2: mode $mode cycle $cycle: frame at ($fx, $fy)"; ok=0; fi
    if [ -n "$prev" ]; then
      read -r pw ph <<< "$prev"
      if [ "$mode" = 4 ]; then
        # The free mode keeps the saved size minus the frame it does not add back.
        [ "$cw" -eq $((pw - 3)) ] && [ "$ch" -eq $((ph - 3)) ] || { fail "2: mode 4 cycle $cycle: $cw x $ch after $pw x $ph"; ok=0; }
      else
        [ "$cw $ch" = "$pw $ph" ] || { fail "2: mode $mode cycle $cycle: $cw x $ch after $pw x $ph"; ok=0; }
      fi
    fi
    prev="$cw $ch"
    save_position || { fail "2: mode $mode cycle $cycle: the position was not saved (8: keys lost?)"; ok=0; }
    [ "$(key PositionX) $(key PositionY)" = "37 53" ] || { fail "2: mode $mode saved $(key PositionX), $(key PositionY)"; ok=0; }
    # Shown once: a window mapped again is framed again, passing through
    # other places on the way.
    n="$(framings "$panel")"
    [ "$n" = 1 ] || { fail "2: mode $mode cycle $cycle: the panel was framed $n times"; ok=0; }
    unwatch_root
    stop
    [ $ok = 1 ] || break
  done
  [ $ok = 1 ] && pass "2: mode $mode: five save and restart cycles keep the frame at (37, 53)"
done

# 2. A window the window manager moved saves where its frame is, and comes
# back there.
rm -f "$ini"
start
xdotool windowmove "$panel" 211 97
moved() { read -r x y _ _ < <(frame_of "$panel"); [ "$x $y" = "211 97" ]; }
wait_for 5 moved || fail "2: the window manager did not move the panel: $(frame_of "$panel")"
save_position
saved_at="$(key PositionX) $(key PositionY)"
stop
ok=1
for cycle in 1 2; do
  start || { ok=0; break; }
  read -r fx fy _ _ < <(frame_of "$panel")
  [ "$fx $fy" = "$saved_at" ] || { fail "2: moved panel saved at $saved_at came back at ($fx, $fy)"; ok=0; }
  save_position
  [ "$(key PositionX) $(key PositionY)" = "$saved_at" ] || { fail "2: then saved $(key PositionX), $(key PositionY)"; ok=0; }
  stop
done
[ "$saved_at" = "211 97" ] || { fail "2: a panel moved to (211, 97) saved ($saved_at)"; ok=0; }
[ $ok = 1 ] && pass "2: a panel the window manager moved saves its frame and comes back there"

# 3. Free mode chosen in the setup dialog can be resized at once.
rm -f "$ini"
set_key PositionX 0; set_key PositionY 0
start
setup=""
activate "$panel"
xdotool key --delay 0 F10 Down Down Return
wait_for 5 has_window "動作制御設定" && setup="$(window_named "動作制御設定")"
if [ -n "$setup" ]; then
  wait_for 5 framed "$setup" || fail "5: the setup dialog was not framed"
  printf -v panelhex '0x%x' "$panel"
  xprop -id "$setup" WM_TRANSIENT_FOR | grep -q "$panelhex" && xprop -id "$setup" _NET_WM_STATE | grep -q MODAL &&
    pass "5: setup dialog is modal and transient for the panel" || fail "5: setup dialog not modal/transient"
  xprop -id "$setup" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "5: setup dialog can be maximised"
  # The size group's last choice (自由) and the apply button (設定), by their
  # places in the dialog: the template's dialog units in the dialog font.
  read -r sx sy sw sh < <(frame_of "$setup")
  e=($(xprop -id "$setup" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'))
  cx=$((sx + e[0])); cy=$((sy + e[2]))
  xdotool mousemove $((cx + 357)) $((cy + 100)) click 1
  sleep 0.2
  xdotool mousemove $((cx + 376)) $((cy + 132)) click 1
  gone() { ! xdotool search --onlyvisible --name "動作制御設定" | grep -q .; }
  wait_for 5 gone || fail "3: setup dialog did not close"
  # One fifth of the full-size window, frame included, up to the full size.
  free() { hints "$panel" | grep -q "minimum size: 121 by 58" && hints "$panel" | grep -q "maximum size: 640 by 400"; }
  if wait_for 5 free; then
    max="$(hints "$panel" | sed -n 's/.*maximum size: //p')"
    pass "3: limits follow the free mode at once (max $max)"
    xdotool windowsize "$panel" 500 300
    resized() { read -r _ _ w h < <(frame_of "$panel"); [ "$w $h" = "500 300" ]; }
    wait_for 5 resized && pass "3: the panel resizes to 500 x 300" || fail "3: resize refused: $(frame_of "$panel")"
    sleep 0.3
    shot free-mode-resized
  else
    fail "3: free mode limits not given: $(hints "$panel" | tr '\n' ' ')"
  fi
else
  fail "3: no setup dialog"
fi
stop

# 6. The tray: late, gone, back; a left click restores a minimised panel.
rm -f "$ini"
start
# The tray icon: a small window of the program's class (the panel is 640 wide).
icon_id() { xwininfo -root -tree | grep -E '\("org.quolbrix.Quolbrix" "org.quolbrix.Quolbrix"\)  [0-9]{1,2}x[0-9]{1,2}\+' |
    awk '{print $1}' | head -1; }
docked() { local i; i="$(icon_id)"; [ -n "$i" ] && xwininfo -id "$i" | grep -q IsViewable; }
trayer_start() { trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    > "$work/trayer.log" 2>&1 & tray_pid=$!; xs_track "$tray_pid"; }
trayer_start
wait_for 10 docked && pass "6: a tray started after the program gets its icon" || fail "6: no icon in a late tray"
kill "$tray_pid"; wait "$tray_pid" 2> /dev/null
wait_for 10 bash -c "! xwininfo -root -tree | grep -q '\"panel\": (\"panel\" \"trayer\")'" || fail "6: the tray did not go"
trayer_start
wait_for 10 docked && pass "6: the icon comes back with a new tray" || fail "6: no icon after the tray came back"
timeout 10 xdotool windowminimize --sync "$panel"
wait_for 5 bash -c "xprop -id $panel WM_STATE | grep -q Iconic" || fail "6: the panel did not minimise"
icon="$(icon_id)"
ix=-100 iy=-100
[ -n "$icon" ] && read -r ix iy < <(xwininfo -id "$icon" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
xdotool mousemove $((ix + 10)) $((iy + 10)) click 1
normal() { [ "$(state_of "$panel")" = "Normal" ]; }
wait_for 5 normal && pass "6: a left click on the icon restores the panel" || fail "6: still $(state_of "$panel")"
active() { [ "$(xdotool getactivewindow)" = "$panel" ]; }
wait_for 5 active && pass "6: and raises it" || fail "6: the panel is not the active window"
xdotool mousemove $((ix + 10)) $((iy + 10)) click 3
if wait_for 5 menu_open; then
  pass "6: a right click opens the menu"
  sleep 0.3
  shot tray-menu
  xdotool key Escape
else
  fail "6: no menu on a right click"
fi

# One instance: a second start shows the running panel and ends with 0.
timeout 10 xdotool windowminimize --sync "$panel"
wait_for 5 bash -c "xprop -id $panel WM_STATE | grep -q Iconic" || fail "the panel did not minimise before the second start"
timeout 20 "$launcher" "$program" "$shipped" > "$work/out2" 2> "$work/err2"; rc=$?   # 124: it stayed
[ $rc -eq 0 ] && pass "second start ends with 0" || fail "second start exit $rc: $(cat "$work/err2")"
wait_for 5 normal && pass "second start restores the running panel" || fail "second start: panel $(state_of "$panel")"
n="$(xdotool search --onlyvisible --name '^Quolbrix for Windows$' | wc -l)"
[ "$n" -eq 1 ] && pass "one panel" || fail "$n panels"

# Start-up notification: a second start from a launcher that gave it an id
# ends that launcher's feedback: the running panel takes the id, is
# activated with its time and sends the "remove" (the second start itself
# never shows a window, so its toolkit never would).
"$here/startup_watch.py" startup > "$work/startup-messages" 2> "$work/startup-watch.err" &
startup_watch=$!
xs_track "$startup_watch"
xs_log "$work/startup-messages" "$work/startup-watch.err"
watch_ready() { grep -q '^time ' "$work/startup-messages"; }
if wait_for 10 watch_ready; then
  now="$(sed -n 's/^time //p' "$work/startup-messages" | head -1)"
  for id in "launcher-$$-host-quolbrix-1_TIME$now" 'a "quoted" id with blanks'; do
    timeout 10 xdotool windowminimize --sync "$panel"
    DESKTOP_STARTUP_ID="$id" timeout 20 "$launcher" "$program" "$shipped" > "$work/out3" 2> "$work/err3"; rc=$?
    [ $rc -eq 0 ] || fail "a second start with a start-up id: exit $rc: $(cat "$work/err3")"
    if [[ "$id" == *' '* ]]; then
      q="${id//\\/\\\\}"
      expected="remove: ID=\"${q//\"/\\\"}\""
    else
      expected="remove: ID=$id"
    fi
    removed() { grep -qxF "$expected" "$work/startup-messages"; }
    wait_for 10 removed && pass "start-up id '$id': the running panel sent '$expected'" ||
      fail "start-up id '$id': no remove (heard: $(grep -v '^time' "$work/startup-messages" | tr '\n' '|'))"
    xprop -id "$panel" _NET_STARTUP_ID | grep -qF "= \"${id//\"/\\\"}\"" &&
      pass "start-up id '$id' is on the panel" || fail "start-up id: $(xprop -id "$panel" _NET_STARTUP_ID)"
    wait_for 5 normal && wait_for 5 active && pass "start-up id '$id': the panel is back and active" ||
      fail "start-up id '$id': panel $(state_of "$panel"), active $(xdotool getactivewindow)"
  done
  [ "$(grep -c '^remove: ' "$work/startup-messages")" -eq 2 ] || fail "start-up: $(cat "$work/startup-messages")"
else
  fail "the start-up message watcher did not start: $(cat "$work/startup-watch.err")"
fi
kill "$startup_watch" 2> /dev/null

# 4. The end-of-session countdown is drawn after a minimise.
set_key ShutdownWait 3
stop
start
read -r fx fy cw ch < <(frame_of "$panel")
e=($(xprop -id "$panel" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'))
box="12x390+$((fx + e[0] + 2))+$((fy + e[2] + 5))"   # the rim on the left: the same in every state
drawn_now() { shot before-countdown; awk -v m="$(mean_of "$shots/before-countdown.png" "$box")" 'BEGIN { exit !(m > 0.05) }'; }
wait_for 5 drawn_now || fail "4: the panel was never drawn"
reference="$(mean_of "$shots/before-countdown.png" "$box")"
timeout 10 xdotool windowminimize --sync "$panel"
wait_for 5 bash -c "xprop -id $panel WM_STATE | grep -q Iconic" || fail "4: the panel did not minimise"
kill -TERM "$pid"
wait_for 5 normal || fail "4: SIGTERM did not bring the panel back"
sleep 1.2
shot countdown-after-minimise
drawn="$(mean_of "$shots/countdown-after-minimise.png" "$box")"
awk -v a="$reference" -v b="$drawn" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a > 0.05 && d < 0.02) }' &&
  pass "4: the countdown is drawn after a minimise (rim $drawn, before $reference)" ||
  fail "4: the panel is not drawn during the countdown (rim $drawn, before $reference)"
wait_for 10 ended || fail "4: the program did not end after the countdown"
wait "$pid" 2> /dev/null; pid=""

# Ending: Alt+F4 and Ctrl+C end the process promptly.
for how in alt+F4 SIGINT; do
  start
  activate "$panel"
  t0=$(date +%s%N)
  if [ "$how" = alt+F4 ]; then xdotool key alt+F4; else kill -INT "$pid"; fi
  wait_for 10 ended
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if ended; then
    [ "$ms" -lt 1000 ] && pass "$how ends the process in $ms ms" || fail "$how: the process stayed $ms ms"
  else
    fail "$how did not end the program"
  fi
  wait "$pid" 2> /dev/null; rc=$?; pid=""
  # Ctrl+C: the shell's status for SIGINT, as any command interrupted.
  want=0; [ "$how" = SIGINT ] && want=130
  [ $rc -eq $want ] && pass "$how: exit status $rc" || fail "$how: exit status $rc, not $want"
done

# 9. The colour dialog's scroll bar menu moves the colour with the bar.
rm -f "$ini"
start
red_before="$(key 'ApplicationColor(0)' | cut -d, -f1)"
activate "$panel"
xdotool key --delay 0 F10 Down Down Down Down Return
colour=""
wait_for 5 has_window "色調整" && colour="$(window_named "色調整")"
if [ -n "$colour" ]; then
  wait_for 5 framed "$colour" || fail "9: the colour dialog was not framed"
  read -r dx dy dw dh < <(frame_of "$colour")
  e=($(xprop -id "$colour" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'))
  cx=$((dx + e[0])); cy=$((dy + e[2]))
  # Places in dialog units of the template (175 x 111), scaled by the client
  # size, so that they follow the dialog font's base units.
  at() { echo "$((cx + $1 * dw / 175)) $((cy + $2 * dh / 111))"; }
  # Right click near the red bar's left end, then the first item ("ここにスクロール").
  xdotool mousemove $(at 80 41) click 3
  if wait_for 5 menu_open; then
    sleep 0.3
    shot scroll-bar-menu
    xdotool key Down Return
    sleep 0.3
    xdotool mousemove $(at 34 94) click 1     # 設定
    wait_for 5 bash -c "! xdotool search --onlyvisible --name '色調整' | grep -q ." || fail "9: colour dialog did not close"
    red="$(key 'ApplicationColor(0)' | cut -d, -f1)"
    [ -n "$red" ] && [ "$red" != "${red_before:-255}" ] && [ "$red" -lt 128 ] &&
      pass "9: 'scroll here' reached the colour (red $red, was ${red_before:-255})" ||
      fail "9: 'scroll here' left red at '$red' (was ${red_before:-255})"
  else
    fail "9: no menu on the scroll bar"
  fi
else
  fail "9: no colour dialog"
fi

# 10. A long Japanese path typed into the sound dialog is stored as valid UTF-8.
activate "$panel"
xdotool key --delay 0 F10 Down Down Down Return
sound=""
wait_for 5 has_window "効果音・ＢＧＭ" && sound="$(window_named "効果音・ＢＧＭ")"
if [ -n "$sound" ]; then
  wait_for 5 framed "$sound" || fail "10: the sound dialog was not framed"
  activate "$sound"
  # 497 bytes of ASCII, then three-byte characters: the 500-byte read ends
  # inside the first of them.
  long="$(printf 'a%.0s' $(seq 1 496))"
  xdotool key --window "$sound" Tab Tab Tab Tab
  # Not faster: on a loaded machine a key now and then went missing at 1 ms.
  xdotool type --delay 4 "/$long"
  xdotool type --delay 30 "音音音.wav"
  xdotool key Tab Tab Tab Tab Tab Tab space       # to 設定
  wait_for 5 bash -c "! xdotool search --onlyvisible --name '効果音・ＢＧＭ' | grep -q ." || fail "10: sound dialog did not close"
  # The table is saved after the dialog has gone: wait for it.
  stored_path() { [ "$(key 'ApplicationSound(0)')" = "0/$long" ]; }
  wait_for 5 stored_path
  stored="$(key 'ApplicationSound(0)')"
  # The on/off flag, then the path without the character that did not fit.
  if [ "$stored" = "0/$long" ] && printf '%s' "$stored" | iconv -f UTF-8 -t UTF-8 > /dev/null 2>&1; then
    pass "10: the path is cut before the character that did not fit ($(printf '%s' "$stored" | wc -c) bytes)"
  else
    fail "10: stored path is not valid UTF-8 or missing ($(printf '%s' "$stored" | wc -c) bytes)"
  fi
else
  fail "10: no sound dialog"
fi
stop

# ---------------------------------------------------------------- start-up failure
# The program started away from its data: each message box also says why on
# standard error, one line each. Last: the keys it takes leave the window
# manager's focus where later checks would not expect it.
mkdir -p "$work/nodata"
(cd "$work/nodata" && exec "$program") > "$work/out" 2> "$work/err" &
pid=$!
said_lines() { grep -c '^quolbrix: ' "$work/err"; }
# Each box's line comes before the box; its answer lets the next one come.
# Two boxes in a row have the same caption: a Return is repeated until the
# next line (or the end) shows it was taken.
answered() { [ "$(said_lines)" -gt "$1" ] || ended; }
n=0
for caption in 'Loading Error\(MAG\)' 'Error at LCDISP' 'Error at LCDISP' 'Quolbrix'; do
  n=$((n + 1))
  wait_for 30 has_window "^$caption\$" || { fail "start-up failure: no box '$caption'"; break; }
  for try in 1 2 3 4 5; do
    w="$(window_named "^$caption\$")"
    [ -n "$w" ] && xdotool windowactivate "$w" 2> /dev/null && xdotool key --window "$w" Return
    poll_for 3 answered "$n" && break
  done
  answered "$n" || { fail "start-up failure: the box '$caption' was not answered"; break; }
done
wait_for 10 ended || fail "start-up failure: the program did not end"
wait "$pid" 2> /dev/null
pid=""
said="$(grep '^quolbrix: ' "$work/err")"
if [ "$(printf '%s\n' "$said" | wc -l)" -eq 4 ] &&
   [[ "$(printf '%s\n' "$said" | sed -n 1p)" == "quolbrix: Loading Error(MAG): "*qolbreal.mag* ]] &&
   [ "$(printf '%s\n' "$said" | sed -n 2p)" = "quolbrix: Error at LCDISP: Cannot load file 'qolbreal.mag'" ] &&
   [ "$(printf '%s\n' "$said" | sed -n 4p)" = "quolbrix: Quolbrix: 起動に失敗しました" ]; then
  pass "start-up failure: four lines on standard error"
else
  fail "start-up failure said on standard error: $(cat "$work/err")"
fi

echo "desktop: $(( $(date +%s) - started )) s, screenshots in $shots"
if [ $failures -ne 0 ]; then
  echo "desktop: $failures failure(s)"
  exit 1
fi
echo "desktop: all checks passed"
