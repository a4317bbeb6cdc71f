#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The outside check: the Linux build (our layer) and the Windows build (the
# real API, run under Wine) side by side on one private Xvfb, screen 0 for
# Linux and screen 1 for Wine, each in a folder of its own with the panel
# picture and hot-spot list, started from the same profile section.
#
#   tools/dev/wine-check/run.sh LINUX_PROGRAM WINDOWS_EXE PROBE_EXE
#
# Compares the mask files written at the first start, the profile sections
# after the first start and after the position save, the client area pixel
# for pixel in the external, zero and clock faces in size modes 1 to 4, and
# the client sizes of the four dialogs. Fails on any difference that is not
# in the table of known differences below. Neither build may power anything
# off: ExecutionFlag=0 on both, and the Linux build's power-off is a dry run.
set -euo pipefail

linux_bin="$(readlink -f -- "$1")"
win_exe="$(readlink -f -- "$2")"
probe_exe="$(readlink -f -- "$3")"
here="$(cd "$(dirname -- "$0")" && pwd)"
data="$here/../../../resources"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver"; do
  [ -x "$tool" ] || { echo "wine-check: $tool is missing (tools/dev/install-deps.sh installs wine64)" >&2; exit 1; }
done
for tool in Xvfb xdotool xwininfo import compare iconv; do
  command -v "$tool" > /dev/null || { echo "wine-check: $tool is missing" >&2; exit 1; }
done

# Known differences: scene | what differs | why | which side follows the documentation.
known=(
  "dialog-1|client width of the About box, whose template gives no font|base units of such a template are the system font's average width and height (GetDialogBaseUnits): Wine's system font gives 10 x 16, our layer the classic 16-pixel system font's 8 x 16; the heights agree|both measure their own system font; Linux keeps the classic value"
  "dialog-3|client width of the sound dialog, whose template gives no font|as dialog-1|as dialog-1"
  "dialog-4|client width of the colour dialog, whose template gives no font|as dialog-1|as dialog-1"
)

. "$here/../../../testing/xsession.sh"
xs_begin wine-check
work="$XS_WORK"
linux_pid=""
wine_pid=""
xs_at_exit '[ -n "$linux_pid" ] && kill "$linux_pid"'
xs_at_exit '[ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" "$wineserver" -k'
xs_log "$work/wineboot.log" "$work/linux.log" "$work/windows.log"
now_ms() { xs_now_ms; }

# One server, two screens: the builds never overlap and both keep the same
# window positions.
xs_xvfb -screen 0 1024x768x24 -screen 1 1024x768x24
LDISP="$XS_DISPLAY.0"
WDISP="$XS_DISPLAY.1"
xs_home

mkdir -p "$work/linux" "$work/windows"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUOLBRIX_POWEROFF_DRYRUN=1 ASAN_OPTIONS=detect_leaks=0
# The Linux build must show real X windows here, whatever platform the tests
# around this script run Qt on (make test's ctest runs it offscreen).
export QT_QPA_PLATFORM=xcb

# ---------------------------------------------------------------- the Wine prefix
t0=$(now_ms)
DISPLAY="$WDISP" "$wine" wineboot -i > "$work/wineboot.log" 2>&1 || { xs_report "wineboot -i failed"; exit 1; }
# Japanese text through the IPA fonts; Wine draws its own frames and menus.
font_list="$(printf 'ipagp.ttf,IPAPGothic\0\0' | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  printf '"ＭＳ Ｐゴシック"="IPAPGothic"\r\n"MS UI Gothic"="IPAPGothic"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
  for f in Tahoma "MS Sans Serif" "Microsoft Sans Serif" System; do printf '"%s"=hex(7):%s\r\n' "$f" "$font_list"; done
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n'
} > "$work/setup.txt"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/setup.txt"; } > "$work/setup.reg"
DISPLAY="$WDISP" "$wine" regedit /S "$work/setup.reg" >> "$work/wineboot.log" 2>&1 || { xs_report "regedit failed"; exit 1; }
DISPLAY="$WDISP" "$wineserver" -w
win_ini="$WINEPREFIX/drive_c/windows/win.ini"
cp "$win_ini" "$work/win.ini.orig"
echo "wine-check: prefix ready in $(( ($(now_ms) - t0) / 1000 )) s"

# ---------------------------------------------------------------- profile and programs
linux_ini="$work/linux/win.ini"
export QUOLBRIX_WININI="$linux_ini"
# set_profile KEY=VALUE...: the same [QuolbrixWindows] section for both builds.
set_profile() {
  { echo "[QuolbrixWindows]"; echo "ExecutionFlag=0"; for kv in "$@"; do echo "$kv"; done; } > "$linux_ini"
  { tr -d '\r' < "$work/win.ini.orig"; cat "$linux_ini"; } | sed 's/$/\r/' > "$win_ini"
}
# The [QuolbrixWindows] section of a profile, without carriage returns.
section() { tr -d '\r' < "$1" | awk '/^\[/ { on = ($0 == "[QuolbrixWindows]") } on'; }

title="Quolbrix for Windows"
lwin=""
wwin=""

start_pair() {
  (cd "$work/linux" && DISPLAY="$LDISP" exec "$linux_bin" > "$work/linux.log" 2>&1) &
  linux_pid=$!
  (cd "$work/windows" && DISPLAY="$WDISP" exec "$wine" "$win_exe" > "$work/windows.log" 2>&1) &
  wine_pid=$!
}
# A window of that title on a screen: its id in $found.
window_on() {  # DISPLAY SCREEN TITLE_PATTERN
  found="$(DISPLAY="$1" xdotool search --screen "$2" --onlyvisible --name "$3" | head -n 1)"
  [ -n "$found" ]
}
gone() { ! DISPLAY="$1" xdotool search --screen "$2" --onlyvisible --name "$3" > /dev/null 2>&1; }
# The screen rectangle of a control of a Wine window, "x y w h", in $rect.
wine_item() {  # TITLE CONTROL_ID
  rect="$(DISPLAY="$WDISP" "$wine" "$probe_exe" item "$1" "$2" | tr -d '\r')"
  [ -n "$rect" ]
}
# A pointer click in the middle of a control of a Wine window. Wine's answer
# to typed keys depends on which X window had the focus before, a click's
# does not.
click_wine_item() {  # TITLE CONTROL_ID
  local r
  wait_for 20 wine_item "$1" "$2"
  r=($rect)
  DISPLAY="$WDISP" xdotool mousemove --screen 1 $((r[0] + r[2] / 2)) $((r[1] + r[3] / 2)) click 1
}
# The first-start notices: on Linux Return typed into the focused notice,
# under Wine a click on its OK button (IDOK).
answer_notices() {
  wait_for 90 window_on "$LDISP" 0 '^LCDISP System$'
  press "$LDISP" "$found" Return
  wait_for 20 gone "$LDISP" 0 '^LCDISP System$'
  wait_for 90 window_on "$WDISP" 1 '^LCDISP System$'
  click_wine_item "LCDISP System" 1
  wait_for 20 gone "$WDISP" 1 '^LCDISP System$'
}
# press DISPLAY WINDOW KEY: the key typed into that window, as a user would
# (focus, then the key through XTEST). Only the Linux build gets keys.
press() {
  DISPLAY="$1" xdotool windowfocus --sync "$2" 2> /dev/null || DISPLAY="$1" xdotool windowfocus "$2" 2> /dev/null || true
  DISPLAY="$1" xdotool key "$3"
}
main_windows() {
  window_on "$LDISP" 0 "^$title\$" && lwin="$found"
  window_on "$WDISP" 1 "^$title\$" && wwin="$found"
  [ -n "$lwin" ] && [ -n "$wwin" ]
}
find_main() {
  lwin="" wwin=""
  wait_for 90 main_windows
}
stop_pair() {
  kill "$linux_pid" 2> /dev/null || true
  wait "$linux_pid" 2> /dev/null || true
  linux_pid=""
  DISPLAY="$WDISP" "$wine" "$probe_exe" post "$title" 0x0112 0xF060 2> /dev/null || true  # WM_SYSCOMMAND SC_CLOSE
  if ! poll_for 10 bash -c "! kill -0 $wine_pid 2> /dev/null"; then
    echo "wine-check: the Windows build did not close on SC_CLOSE; ending its prefix" >&2
    "$wineserver" -k || true
  fi
  wait "$wine_pid" 2> /dev/null || true
  wine_pid=""
}

# Client rectangles in screen coordinates: "x y w h".
linux_client() {  # $1: X window id (on Linux the X window is the client area)
  DISPLAY="$LDISP" xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
wine_client() { DISPLAY="$WDISP" "$wine" "$probe_exe" client "$1" | tr -d '\r'; }
# grab DISPLAY "x y w h" FILE
grab() {
  local g=($2)
  import -display "$1" -window root -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage "$3"
}
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }

# ---------------------------------------------------------------- results
failures=0
results="$work/results"
: > "$results"
known_row() {  # prints the row of a known difference for a scene, if any
  local row
  for row in "${known[@]}"; do
    [ "${row%%|*}" = "$1" ] && { echo "$row"; return 0; }
  done
  return 1
}
# report SCENE COMPARED DIFFERING [DETAIL]
report() {
  local scene="$1" compared="$2" differing="$3" detail="${4:-}" row
  if [ "$differing" = "0" ]; then
    printf '  %-28s %9s compared %7s differing  same %s\n' "$scene" "$compared" 0 "$detail" | tee -a "$results"
  elif row="$(known_row "$scene")"; then
    printf '  %-28s %9s compared %7s differing  known: %s %s\n' "$scene" "$compared" "$differing" \
      "$(echo "$row" | cut -d'|' -f2)" "$detail" | tee -a "$results"
  else
    printf '  %-28s %9s compared %7s differing  UNEXPECTED %s\n' "$scene" "$compared" "$differing" "$detail" | tee -a "$results"
    failures=$((failures + 1))
  fi
}
compare_files() {  # scene linux_file windows_file
  local n
  n=$(wc -c < "$2")
  if cmp -s "$2" "$3"; then report "$1" "$n" 0 "bytes"; else
    report "$1" "$n" "$(cmp -l "$2" "$3" 2> /dev/null | wc -l)" "bytes ($(wc -c < "$2") / $(wc -c < "$3"))"; fi
}
compare_text() {  # scene linux_text windows_text
  local n d
  n=$(wc -l < "$2")
  d=$(diff "$2" "$3" | grep -c '^[<>]' || true)
  report "$1" "$n" "$d" "lines"
  [ "$d" = "0" ] || diff "$2" "$3" | sed 's/^/      /' || true
}
compare_pictures() {  # scene linux.png windows.png
  local lw lh ww wh d
  read -r lw lh < <(identify -format '%w %h\n' "$2")
  read -r ww wh < <(identify -format '%w %h\n' "$3")
  if [ "$lw x $lh" != "$ww x $wh" ]; then
    report "$1" "$((lw * lh))" "$((lw * lh))" "pixels, sizes ${lw}x$lh / ${ww}x$wh"
    return
  fi
  d="$(compare -metric AE "$2" "$3" "$work/diff-$1.png" 2>&1 || true)"
  report "$1" "$((lw * lh))" "$d" "pixels ${lw}x$lh"
}

# Opens a system-menu command on both sides: Linux by keyboard (the n-th
# item of the menu), Windows through the probe.
menu_command() {  # $1: item number 1-5
  local item="$1" before
  before="$(visible_linux_windows)"
  press "$LDISP" "$lwin" alt+space
  # The menu is a window of its own: wait until it is mapped.
  wait_for 10 bash -c "[ \$(DISPLAY='$LDISP' xdotool search --onlyvisible --screen 0 --class quolbrix | wc -l) -gt $before ]" ||
    { echo "wine-check: the Linux system menu did not open" >&2; return 1; }
  for _ in $(seq "$item"); do DISPLAY="$LDISP" xdotool key Down; done
  sleep 0.2
  DISPLAY="$LDISP" xdotool key Return
  DISPLAY="$WDISP" "$wine" "$probe_exe" post "$title" 0x0112 $((0xE000 + item - 1))  # WM_SYSCOMMAND
}
visible_linux_windows() { DISPLAY="$LDISP" xdotool search --onlyvisible --screen 0 --class quolbrix 2> /dev/null | wc -l; }

# ---------------------------------------------------------------- first start
echo "wine-check: first start"
cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$work/linux/"
cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$work/windows/"
set_profile
start_pair
answer_notices
find_main
compare_files mask-file "$work/linux/qolbreal.wms" "$work/windows/qolbreal.wms"
section "$linux_ini" > "$work/l-first.ini"
section "$win_ini" > "$work/w-first.ini"
compare_text profile-first-start "$work/l-first.ini" "$work/w-first.ini"

# The four dialogs: client sizes, and the base units they imply.
dialog_units() {  # size_w size_h dlu_w dlu_h -> "bux buy" rounded
  echo $(( ($1 * 4 + $3 / 2) / $3 )) $(( ($2 * 8 + $4 / 2) / $4 ))
}
# Linux closes them by keyboard, Windows by the command the key gives.
for spec in "1|About Quolbrix|115|80|Return|1" "2|Quolbrix 動作制御設定|242|132|Escape|2" \
            "3|効果音・ＢＧＭ|196|119|Escape|2" "4|色調整|175|111|Escape|2"; do
  IFS='|' read -r item dtitle dw dh closekey closeid <<< "$spec"
  menu_command "$item"
  wait_for 20 window_on "$LDISP" 0 "^$dtitle\$"
  ld="$found"
  wait_for 20 window_on "$WDISP" 1 "^$dtitle\$"
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$dtitle' > /dev/null"
  read -r _ _ lw lh < <(linux_client "$ld")
  read -r _ _ ww wh < <(wine_client "$dtitle")
  lu="$(dialog_units "$lw" "$lh" "$dw" "$dh")"
  wu="$(dialog_units "$ww" "$wh" "$dw" "$dh")"
  d=0
  [ "$lw" = "$ww" ] || d=$((d + 1))
  [ "$lh" = "$wh" ] || d=$((d + 1))
  report "dialog-$item" 2 "$d" "client ${lw}x$lh / ${ww}x$wh, units ${lu/ /x} / ${wu/ /x} ($dtitle)"
  if [ -n "${QUOLBRIX_WINE_CHECK_KEEP:-}" ]; then
    import -display "$LDISP" -window root "$work/screen-linux-dialog-$item.png"
    import -display "$WDISP" -window root "$work/screen-windows-dialog-$item.png"
  fi
  if [ "$item" = 2 ]; then
    echo "  Wine: tab order of the setup dialog: $(DISPLAY="$WDISP" "$wine" "$probe_exe" tabs "$dtitle" | tr -d '\r' | tr '\n' ' ')" | tee -a "$results"
  fi
  press "$LDISP" "$ld" "$closekey"
  DISPLAY="$WDISP" "$wine" "$probe_exe" post "$dtitle" 0x0111 "$closeid"  # WM_COMMAND
  wait_for 10 gone "$LDISP" 0 "^$dtitle\$"
  wait_for 10 gone "$WDISP" 1 "^$dtitle\$"
done
echo "  Wine: $(DISPLAY="$WDISP" "$wine" "$probe_exe" units | tr -d '\r' | tr '\n' ';')" | tee -a "$results"

# 現在の位置保存
menu_command 5
saved() { grep -q PositionX "$linux_ini" && tr -d '\r' < "$win_ini" | grep -q PositionX; }
wait_for 10 saved || true
section "$linux_ini" > "$work/l-saved.ini"
section "$win_ini" > "$work/w-saved.ini"
compare_text profile-position-saved "$work/l-saved.ini" "$work/w-saved.ini"
stop_pair

# ---------------------------------------------------------------- faces in the size modes
# The client area once the window has drawn: two grabs in a row agree.
settled_grab() {  # disp "geometry" file
  local previous="$work/settle.png"
  grab "$1" "$2" "$previous"
  wait_for 10 grab_matches "$1" "$2" "$previous" "$3"
}
grab_matches() {
  sleep 0.1
  grab "$1" "$2" "$4"
  if same_picture "$3" "$4"; then return 0; fi
  cp "$4" "$3"
  return 1
}
# The point of lamp 1 (picture 70, 323) in the client area of a size mode.
lamp_point() {  # mode client_w client_h
  case "$1" in
    2) echo $((70 / 3)) $((323 / 3)) ;;
    3) echo $((70 / 5)) $((323 / 5)) ;;
    4) echo $(( (70 * $2 + 639) / 640 )) $(( (323 * $3 + 399) / 400 )) ;;
    *) echo 70 323 ;;
  esac
}
click_at() {  # disp screen "x y w h" px py
  local g=($3)
  DISPLAY="$1" xdotool mousemove --screen "$2" $((g[0] + $4)) $((g[1] + $5)) click 1
}

for mode in 1 2 3 4; do
  extra=("SizeMode=$mode")
  [ "$mode" = 4 ] && extra+=("Width=500" "Height=300")
  # External face, then the zero face of a one-second countdown.
  set_profile "${extra[@]}" "Timer=1" "ExecutionMode=0"
  start_pair
  find_main
  lg="$(linux_client "$lwin")"
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$title' > /dev/null"
  wg="$(wine_client "$title")"
  settled_grab "$LDISP" "$lg" "$work/l-ext-$mode.png"
  settled_grab "$WDISP" "$wg" "$work/w-ext-$mode.png"
  compare_pictures "mode$mode-external" "$work/l-ext-$mode.png" "$work/w-ext-$mode.png"
  read -r lx ly < <(lamp_point "$mode" $(echo "$lg" | cut -d' ' -f3-4))
  read -r wx wy < <(lamp_point "$mode" $(echo "$wg" | cut -d' ' -f3-4))
  clicked=$(now_ms)
  click_at "$LDISP" 0 "$lg" "$lx" "$ly"
  click_at "$WDISP" 1 "$wg" "$wx" "$wy"
  # The countdown lasts a second; then the face stays.
  while [ $(( $(now_ms) - clicked )) -lt 1300 ]; do sleep 0.1; done
  settled_grab "$LDISP" "$lg" "$work/l-zero-$mode.png"
  settled_grab "$WDISP" "$wg" "$work/w-zero-$mode.png"
  if same_picture "$work/l-zero-$mode.png" "$work/l-ext-$mode.png"; then
    echo "wine-check: the Linux panel did not count down in mode $mode" >&2; exit 1
  fi
  compare_pictures "mode$mode-zero" "$work/l-zero-$mode.png" "$work/w-zero-$mode.png"
  stop_pair

  # Clock face: grab both twice and keep a round in which neither ticked.
  set_profile "${extra[@]}" "ExecutionMode=2"
  start_pair
  find_main
  lg="$(linux_client "$lwin")"
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$title' > /dev/null"
  wg="$(wine_client "$title")"
  settled_grab "$LDISP" "$lg" "$work/l-clock-$mode.png"
  settled_grab "$WDISP" "$wg" "$work/w-clock-$mode.png"
  for _ in 1 2 3 4 5 6 7 8; do
    grab "$LDISP" "$lg" "$work/l1.png"; grab "$WDISP" "$wg" "$work/w1.png"
    grab "$LDISP" "$lg" "$work/l2.png"; grab "$WDISP" "$wg" "$work/w2.png"
    if same_picture "$work/l1.png" "$work/l2.png" && same_picture "$work/w1.png" "$work/w2.png"; then
      cp "$work/l1.png" "$work/l-clock-$mode.png"; cp "$work/w1.png" "$work/w-clock-$mode.png"
      same_picture "$work/l1.png" "$work/w1.png" && break
    fi
    sleep 0.2
  done
  compare_pictures "mode$mode-clock" "$work/l-clock-$mode.png" "$work/w-clock-$mode.png"
  stop_pair
done

# Keep the screenshots when asked to (QUOLBRIX_WINE_CHECK_KEEP=folder).
if [ -n "${QUOLBRIX_WINE_CHECK_KEEP:-}" ]; then
  mkdir -p "$QUOLBRIX_WINE_CHECK_KEEP"
  cp "$work"/*.png "$work"/*.ini "$results" "$QUOLBRIX_WINE_CHECK_KEEP/" 2> /dev/null || true
fi

for row in "${known[@]}"; do
  scene="${row%%|*}"
  grep -q "^  $scene " "$results" || echo "wine-check: known difference $scene was not compared"
  grep -q "^  $scene .* same" "$results" && echo "wine-check: known difference $scene no longer differs"
done
echo "wine-check: $(grep -c . "$results") comparisons, $failures unexpected difference(s), $(( ($(now_ms) - t0) / 1000 )) s"
[ "$failures" = 0 ]
