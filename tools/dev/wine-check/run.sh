#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The outside check: the Linux build (our layer) and the Windows build (the
# real API, run under Wine) side by side on one private Xvfb, screen 0 for
# Linux and screen 1 for Wine, each in a folder of its own with the panel
# picture and hot-spot list, started from the same profile section.
#
#   tools/dev/wine-check/run.sh LINUX_PROGRAM WINDOWS_EXE PROBE_EXE [WINDOWS32_EXE]
#
# Compares, in this order:
#   - the first start: the mask file, the profile section;
#   - the system menu by Alt+Space and by F10: which command Down x n,
#     Return runs; each dialog it opens: client size, client position in
#     the owner's client area, every control's rectangle;
#   - a colour change through the colour dialog by keys (Tab 0 Tab 200 Tab
#     255 Tab Space): the profile and the panel after it;
#   - every size mode switched in the setup dialog at run time, and free
#     size resized to a few sizes: the panel pixel for pixel;
#   - the profile after the position save and all of the above;
#   - the one-minute countdown face;
#   - the external, zero and clock faces in size modes 1 to 4, each from a
#     start of its own;
#   - the battery faces off and on AC, from a fake power-supply tree
#     (QUOLBRIX_POWER_SUPPLY_DIR on Linux, the same tree mounted over
#     /sys/class/power_supply in a private mount namespace under Wine);
#   - three broken starts (missing picture, broken hot-spot list, read-only
#     folder): the message boxes' captions, texts and order;
#   - the i686 build (WINDOWS32_EXE, under wine32): its mask file and the
#     zero face.
# Fails on any difference that is not in the table of known differences
# below. Neither build may power anything off: bit 1 of ExecutionFlag stays
# clear on both, and the Linux build's power-off is a dry run.
#
# Every answer to Wine is a pointer click on a control found through the
# probe or a message the probe posts, since what Wine does with a typed key
# depends on which X window had the focus before. Keys go to Wine only
# where the key itself is compared (the menu keys, the colour dialog's Tab
# sequence), after a click on the window and a wait until the probe sees
# the expected control focused.
#
# The battery faces and the read-only folder need private mount namespaces
# (unshare -m), so root; without it they are left out, and the check says so.
set -euo pipefail

linux_bin="$(readlink -f -- "$1")"
win_exe="$(readlink -f -- "$2")"
probe_exe="$(readlink -f -- "$3")"
win32_exe="${4:+$(readlink -f -- "$4")}"
here="$(cd "$(dirname -- "$0")" && pwd)"
data="$here/../../../resources"
wine=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver"; do
  [ -x "$tool" ] || { echo "wine-check: $tool is missing (tools/dev/install-deps.sh installs wine64)" >&2; exit 1; }
done
if [ -n "$win32_exe" ] && [ ! -x "$wine32" ]; then
  echo "wine-check: $wine32 is missing (tools/dev/install-deps.sh installs wine32)" >&2
  exit 1
fi
for tool in Xvfb xdotool xwininfo import compare iconv; do
  command -v "$tool" > /dev/null || { echo "wine-check: $tool is missing" >&2; exit 1; }
done
namespaces=0
if [ "$(id -u)" = 0 ] && unshare -m true 2> /dev/null; then namespaces=1; fi

# Known differences: scene | what differs | why | which side follows the documentation.
known=(
  "battery-on-ac|the battery face on AC with a full battery: Wine shows a battery time, ours the eights of an unknown time|Wine's GetSystemPowerStatus reports the battery's life time (7200 s) while on AC; the layer reports -1|ours: SYSTEM_POWER_STATUS says BatteryLifeTime is -1 when the device is connected to AC power"
  "dialog-3-combo|closed height of the sound dialog's list: 25 pixels on ours, 24 under Wine|the template's height is the open list's; the closed height is each toolkit's own for its font|neither: the documentation leaves it to the control"
  "dialog-4-combo|closed height of the colour dialog's list: 25 pixels on ours, 24 under Wine|as dialog-3-combo|as dialog-3-combo"
)

. "$here/../../../testing/xsession.sh"
xs_begin wine-check
work="$XS_WORK"
linux_pid=""
wine_pid=""
xs_at_exit '[ -n "$linux_pid" ] && kill "$linux_pid"'
xs_at_exit '[ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" "$wineserver" -k'
xs_log "$work/wineboot.log" "$work/linux.log" "$work/windows.log"
# Keep the screenshots, profiles and logs when asked to
# (QUOLBRIX_WINE_CHECK_KEEP=folder), also of a run that failed.
keep() {
  mkdir -p "$QUOLBRIX_WINE_CHECK_KEEP"
  cp "$work"/*.png "$work"/*.ini "$work"/*.txt "$work"/*.log "$work/results" "$QUOLBRIX_WINE_CHECK_KEEP/" 2> /dev/null || true
}
[ -z "${QUOLBRIX_WINE_CHECK_KEEP:-}" ] || xs_at_exit keep
now_ms() { xs_now_ms; }

# One server, two screens: the builds never overlap and both keep the same
# window positions. No reset when the last client goes (between two
# starts): Xvfb's reset of a second screen frees memory twice.
xs_xvfb -screen 0 1024x768x24 -screen 1 1024x768x24 -noreset
LDISP="$XS_DISPLAY.0"
WDISP="$XS_DISPLAY.1"
xs_home

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUOLBRIX_POWEROFF_DRYRUN=1 ASAN_OPTIONS=detect_leaks=0
# The Linux build must show real X windows here, whatever platform the tests
# around this script run Qt on (make test's ctest runs it offscreen); its
# dialogs log their controls' rectangles.
export QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="quolbrix.dialog.debug=true"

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

# ---------------------------------------------------------------- power supply
# One tree for both builds: the Linux build reads it through
# QUOLBRIX_POWER_SUPPLY_DIR, Wine finds it mounted over /sys/class/power_supply.
psu="$work/psu"
mkdir -p "$psu/AC" "$psu/BAT0"
echo Mains > "$psu/AC/type"
echo Battery > "$psu/BAT0/type"
echo 1 > "$psu/BAT0/present"
echo 12000000 > "$psu/BAT0/voltage_now"
echo 4000000 > "$psu/BAT0/charge_full"
echo 4000000 > "$psu/BAT0/charge_full_design"
echo 1000000 > "$psu/BAT0/current_now"
power() {  # on-ac | off-ac [CHARGE_uAh]: at 1 A, 2 Ah are two hours
  if [ "$1" = on-ac ]; then
    echo 1 > "$psu/AC/online"; echo Full > "$psu/BAT0/status"
    echo 4000000 > "$psu/BAT0/charge_now"; echo 100 > "$psu/BAT0/capacity"
  else
    echo 0 > "$psu/AC/online"; echo Discharging > "$psu/BAT0/status"
    echo "${2:-2000000}" > "$psu/BAT0/charge_now"; echo $(( ${2:-2000000} / 40000 )) > "$psu/BAT0/capacity"
  fi
}
power on-ac
export QUOLBRIX_POWER_SUPPLY_DIR="$psu"

# ---------------------------------------------------------------- profile and programs
linux_ini="$work/linux/win.ini"
export QUOLBRIX_WININI="$linux_ini"
# set_profile KEY=VALUE...: the same [QuolbrixWindows] section for both
# builds; ExecutionFlag=0 unless given.
set_profile() {
  {
    echo "[QuolbrixWindows]"
    [[ " $* " == *" ExecutionFlag="* ]] || echo "ExecutionFlag=0"
    for kv in "$@"; do echo "$kv"; done
  } > "$linux_ini"
  { tr -d '\r' < "$work/win.ini.orig"; cat "$linux_ini"; } | sed 's/$/\r/' > "$win_ini"
}
# What the program wrote to a profile: every section that is not Wine's own,
# in order, without carriage returns.
written() {
  tr -d '\r' < "$1" | awk -v orig="$work/win.ini.orig" '
    BEGIN { while ((getline l < orig) > 0) { sub(/\r$/, "", l); if (l ~ /^\[/) skip[l] = 1 } }
    /^\[/ { on = !($0 in skip) } on && NF'
}

title="Quolbrix for Windows"
lwin=""
wwin=""
# Folders of the two sides; a start may give others (the broken starts).
ldir="$work/linux"
wdir="$work/windows"
mkdir -p "$ldir" "$wdir"
# Programs run in a private mount namespace where there is one: Wine's with
# the power-supply tree over /sys/class/power_supply, either with its
# folder read-only when RO_FOLDER is set.
in_namespace() {  # FOLDER WITH_PSU CMD...
  local folder="$1" with_psu="$2"
  shift 2
  if [ "$namespaces" = 0 ]; then exec "$@"; fi
  exec unshare -m --propagation private bash -c '
    folder="$1" with_psu="$2" psu="$3" ro="$4"; shift 4
    if [ "$with_psu" = 1 ]; then mount --bind "$psu" /sys/class/power_supply || exit 97; fi
    if [ "$ro" = 1 ]; then mount --bind "$folder" "$folder" && mount -o remount,bind,ro "$folder" || exit 98; fi
    cd "$folder" || exit 99  # into the mount, where the old working folder is under it
    exec "$@"' in_namespace "$folder" "$with_psu" "$psu" "${RO_FOLDER:-0}" "$@"
}
start_linux() {
  (cd "$ldir" && DISPLAY="$LDISP" in_namespace "$ldir" 0 "$linux_bin" > "$work/linux.log" 2>&1) &
  linux_pid=$!
}
start_windows() {  # [LOADER EXE]
  local loader="${1:-$wine}" exe="${2:-$win_exe}"
  (cd "$wdir" && DISPLAY="$WDISP" in_namespace "$wdir" 1 "$loader" "$exe" > "$work/windows.log" 2>&1) &
  wine_pid=$!
}
start_pair() { start_linux; start_windows; }
probe() { DISPLAY="$WDISP" "$wine" "$probe_exe" "$@" | tr -d '\r'; }
# A window of that title on a screen: its id in $found.
window_on() {  # DISPLAY SCREEN TITLE_PATTERN
  found="$(DISPLAY="$1" xdotool search --screen "$2" --onlyvisible --name "$3" | head -n 1)"
  [ -n "$found" ]
}
gone() { ! DISPLAY="$1" xdotool search --screen "$2" --onlyvisible --name "$3" > /dev/null 2>&1; }
# The screen rectangle of a control of a Wine window, "x y w h", in $rect.
wine_item() {  # TITLE CONTROL_ID
  rect="$(probe item "$1" "$2")"
  [ -n "$rect" ]
}
# A pointer click in the middle of a control of a Wine window.
click_wine_item() {  # TITLE CONTROL_ID
  local r
  wait_for 20 wine_item "$1" "$2"
  r=($rect)
  DISPLAY="$WDISP" xdotool mousemove --screen 1 $((r[0] + r[2] / 2)) $((r[1] + r[3] / 2)) click 1
}
# Keys for Wine: a click on the window's caption first, then a wait until
# the probe sees the control (0: the window itself) focused. The display
# has one input focus for both screens, so a side's keys are all typed
# before the other side's window that takes them opens.
focus_wine() {  # TITLE CONTROL_ID
  local r
  r=($(probe window "$1"))
  DISPLAY="$WDISP" xdotool mousemove --screen 1 $((r[0] + r[2] / 2)) $((r[1] + 8)) click 1
  probe focus "$1" "$2" 10 || { xs_report "Wine: control $2 of '$1' did not get the focus"; return 1; }
}
wine_key_then_focus() {  # TITLE CONTROL_ID KEY...: keys typed, then the focus waited for
  local t="$1" id="$2"
  shift 2
  DISPLAY="$WDISP" xdotool key "$@"
  probe focus "$t" "$id" 10 || { xs_report "Wine: control $id of '$t' did not get the focus after $*"; return 1; }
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
# press DISPLAY WINDOW KEY...: the keys typed into that window, as a user
# would (focus, then the keys through XTEST).
press() {
  local d="$1" w="$2"
  shift 2
  DISPLAY="$d" xdotool windowfocus --sync "$w" 2> /dev/null || DISPLAY="$d" xdotool windowfocus "$w" 2> /dev/null || true
  DISPLAY="$d" xdotool key --delay 30 "$@"
}
main_windows() {
  window_on "$LDISP" 0 "^$title\$" && lwin="$found"
  window_on "$WDISP" 1 "^$title\$" && wwin="$found"
  [ -n "$lwin" ] && [ -n "$wwin" ]
}
find_main() {
  lwin="" wwin=""
  wait_for 90 main_windows
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$title' > /dev/null"
}
stop_linux() {
  [ -n "$linux_pid" ] || return 0
  kill "$linux_pid" 2> /dev/null || true
  wait "$linux_pid" 2> /dev/null || true
  linux_pid=""
}
stop_windows() {
  [ -n "$wine_pid" ] || return 0
  probe post "$title" 0x0112 0xF060 2> /dev/null || true  # WM_SYSCOMMAND SC_CLOSE
  if ! poll_for 10 bash -c "! kill -0 $wine_pid 2> /dev/null"; then
    echo "wine-check: the Windows build did not close on SC_CLOSE; ending its prefix" >&2
    "$wineserver" -k || true
  fi
  wait "$wine_pid" 2> /dev/null || true
  wine_pid=""
}
stop_pair() { stop_linux; stop_windows; }

# Client rectangles in screen coordinates: "x y w h".
linux_client() {  # $1: X window id (on Linux the X window is the client area)
  DISPLAY="$LDISP" xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width/ { w = $NF } /^ *Height/ { h = $NF } END { print x, y, w, h }'
}
wine_client() { probe client "$1"; }
# grab DISPLAY "x y w h" FILE
grab() {
  local g=($2)
  import -display "$1" -window root -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage "$3"
}
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }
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
# Both panels at once, for a face that changes every second: grabbed twice
# in a row on each side until a round where neither ticked and both agree
# (or the tries run out: the last steady pair is compared).
steady_pair() {  # linux_png windows_png
  local lg wg
  lg="$(linux_client "$lwin")"
  wg="$(wine_client "$title")"
  settled_grab "$LDISP" "$lg" "$1"
  settled_grab "$WDISP" "$wg" "$2"
  for _ in $(seq 12); do
    grab "$LDISP" "$lg" "$work/l1.png"; grab "$WDISP" "$wg" "$work/w1.png"
    grab "$LDISP" "$lg" "$work/l2.png"; grab "$WDISP" "$wg" "$work/w2.png"
    if same_picture "$work/l1.png" "$work/l2.png" && same_picture "$work/w1.png" "$work/w2.png"; then
      cp "$work/l1.png" "$1"; cp "$work/w1.png" "$2"
      same_picture "$work/l1.png" "$work/w1.png" && break
    fi
    sleep 0.2
  done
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
compare_text() {  # scene linux_text windows_text [detail]
  local n d
  n=$(wc -l < "$2")
  d=$(diff "$2" "$3" | grep -c '^[<>]' || true)
  report "$1" "$n" "$d" "lines${4:+, $4}"
  [ "$d" = "0" ] || diff "$2" "$3" | sed 's/^/      /' || true
}
compare_values() {  # scene linux_value windows_value [what]
  local d=0
  [ "$2" = "$3" ] || d=1
  report "$1" 1 "$d" "${4:+$4: }$2 / $3"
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
panels() {  # name: settled grabs of both panels, compared
  settled_grab "$LDISP" "$(linux_client "$lwin")" "$work/l-$1.png"
  settled_grab "$WDISP" "$(wine_client "$title")" "$work/w-$1.png"
  compare_pictures "$1" "$work/l-$1.png" "$work/w-$1.png"
}

# ---------------------------------------------------------------- menus and dialogs
visible_linux_windows() { DISPLAY="$LDISP" xdotool search --onlyvisible --screen 0 --class quolbrix 2> /dev/null | wc -l; }
menu_open_linux() {  # before-count
  [ "$(visible_linux_windows)" -gt "$1" ]
}
# The Linux system menu by keys: KEY (alt+space or F10), then Down x n and
# Return, typed at once as a user would.
linux_menu_keys() {  # KEY N
  local keys=("$1") i
  for ((i = 0; i < $2; i++)); do keys+=(Down); done
  press "$LDISP" "$lwin" "${keys[@]}" Return
}
# The same under Wine: the main window focused first; the menu's own loop
# then reads the keys.
wine_menu_keys() {  # KEY N
  local keys=("$1") i
  for ((i = 0; i < $2; i++)); do keys+=(Down); done
  focus_wine "$title" 0
  DISPLAY="$WDISP" xdotool key --delay 30 "${keys[@]}" Return
}
# Opens a system-menu command on both sides: Linux by keyboard (Alt+Space
# starts on the first item), Windows through the probe.
menu_command() {  # $1: item number 1-5
  local item="$1"
  linux_menu_keys alt+space $((item - 1))
  probe post "$title" 0x0112 $((0xE000 + item - 1))  # WM_SYSCOMMAND
}
dialog_titles=("About Quolbrix" "Quolbrix 動作制御設定" "効果音・ＢＧＭ" "色調整")
# Which of the four dialogs is up on a side: its number, 0 for none.
open_dialog() {  # linux|windows
  local i
  for i in 1 2 3 4; do
    if [ "$1" = linux ]; then
      window_on "$LDISP" 0 "^${dialog_titles[i - 1]}\$" && { echo "$i"; return; }
    else
      window_on "$WDISP" 1 "^${dialog_titles[i - 1]}\$" && { echo "$i"; return; }
    fi
  done
  echo 0
}
some_dialog() { [ "$(open_dialog "$1")" != 0 ]; }
# The system menu by the same keys on both sides, one after the other;
# which dialog each opened in $ld_n and $wd_n. A Linux menu still open (a
# Return on no item) holds the pointer: Escape closes it before Wine's turn.
menu_by_keys() {  # KEY N
  linux_menu_keys "$1" "$2"
  poll_for 8 some_dialog linux || true
  ld_n="$(open_dialog linux)"
  if [ "$(visible_linux_windows)" -gt $((ld_n > 0 ? 2 : 1)) ]; then
    DISPLAY="$LDISP" xdotool key Escape
    sleep 0.3
  fi
  wine_menu_keys "$1" "$2"
  poll_for 8 some_dialog windows || true
  sleep 0.3
  wd_n="$(open_dialog windows)"
}
# Closes whatever dialog or menu is up on both sides: Linux by Escape,
# Windows by the command its Cancel or OK button gives.
close_dialogs() {
  local i t
  for i in 1 2 3 4; do
    t="${dialog_titles[i - 1]}"
    if window_on "$LDISP" 0 "^$t\$"; then
      press "$LDISP" "$found" Escape
      wait_for 10 gone "$LDISP" 0 "^$t\$"
    fi
    if window_on "$WDISP" 1 "^$t\$"; then
      probe post "$t" 0x0111 "$([ "$i" = 1 ] && echo 1 || echo 2)"  # WM_COMMAND IDOK / IDCANCEL
      wait_for 10 gone "$WDISP" 1 "^$t\$"
    fi
  done
  # A Linux menu left open (a Return on no item) goes with Escape.
  if [ "$(visible_linux_windows)" -gt 1 ]; then DISPLAY="$LDISP" xdotool key Escape; sleep 0.3; fi
}
# The controls of the dialog last logged by the Linux build, "id x y w h"
# in its client area, one a line.
linux_controls() {  # title
  awk -v t="$1" '
    $0 ~ "dialog " t " client" { n = 0; delete c; on = 1; next }
    /dialog .* client / { on = 0 }
    on && match($0, /control -?[0-9]+ -?[0-9]+ -?[0-9]+ [0-9]+ [0-9]+/) { c[++n] = substr($0, RSTART + 8, RLENGTH - 8) }
    END { for (i = 1; i <= n; i++) print c[i] }' "$work/linux.log"
}
# The same read by the probe under Wine, and which of them are lists.
wine_controls() {  # title
  probe items "$1" | awk '{ print $1, $3, $4, $5, $6 }'
}
wine_combos() { probe items "$1" | awk 'tolower($2) == "combobox" { print $1 }'; }
# A Linux click on a control of a dialog, from the logged rectangles.
click_linux_item() {  # title id
  local d c
  window_on "$LDISP" 0 "^$1\$"
  d=($(linux_client "$found"))
  c=($(linux_controls "$1" | awk -v id="$2" '$1 == id { print; exit }'))
  [ ${#c[@]} = 5 ] || { xs_report "no logged rectangle for control $2 of '$1'"; return 1; }
  DISPLAY="$LDISP" xdotool mousemove --screen 0 $((d[0] + c[1] + c[3] / 2)) $((d[1] + c[2] + c[4] / 2)) click 1
}
# Client size, position in the owner's client area and control rectangles
# of dialog n, open on both sides.
dialog_scenes() {  # n
  local n="$1" t lg wg lo wo lc wc combos id dh
  t="${dialog_titles[n - 1]}"
  window_on "$LDISP" 0 "^$t\$"
  lg=($(linux_client "$found"))
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$t' > /dev/null"
  wg=($(wine_client "$t"))
  lo=($(linux_client "$lwin"))
  wo=($(wine_client "$title"))
  compare_values "dialog-$n" "${lg[2]}x${lg[3]}" "${wg[2]}x${wg[3]}" "client ($t)"
  compare_values "dialog-$n-position" "$((lg[0] - lo[0])),$((lg[1] - lo[1]))" "$((wg[0] - wo[0])),$((wg[1] - wo[1]))" \
    "client in the owner's client area"
  # The rectangles, all but the closed height of a drop-down list, which
  # is compared by itself.
  combos=" $(wine_combos "$t" | tr '\n' ' ') "
  linux_controls "$t" > "$work/l-controls-$n"
  wine_controls "$t" > "$work/w-controls-$n"
  awk -v c="$combos" 'index(c, " " $1 " ") { $5 = "-" } 1' "$work/l-controls-$n" > "$work/l-rects-$n"
  awk -v c="$combos" 'index(c, " " $1 " ") { $5 = "-" } 1' "$work/w-controls-$n" > "$work/w-rects-$n"
  compare_text "dialog-$n-controls" "$work/l-rects-$n" "$work/w-rects-$n" "id x y w h of $(wc -l < "$work/w-rects-$n") controls"
  for id in $combos; do
    dh="$(awk -v id="$id" '$1 == id { print $5 }' "$work/l-controls-$n") / $(awk -v id="$id" '$1 == id { print $5 }' "$work/w-controls-$n")"
    compare_values "dialog-$n-combo" "${dh% / *}" "${dh#* / }" "closed height of list $id"
  done
  if [ -n "${QUOLBRIX_WINE_CHECK_KEEP:-}" ]; then
    import -display "$LDISP" -window root "$work/screen-linux-dialog-$n.png"
    import -display "$WDISP" -window root "$work/screen-windows-dialog-$n.png"
  fi
}

# ---------------------------------------------------------------- first start
echo "wine-check: first start"
cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$ldir/"
cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$wdir/"
set_profile
start_pair
answer_notices
find_main
compare_files mask-file "$ldir/qolbreal.wms" "$wdir/qolbreal.wms"
cp "$ldir/qolbreal.wms" "$work/linux.wms"
written "$linux_ini" > "$work/l-first.ini"
written "$win_ini" > "$work/w-first.ini"
compare_text profile-first-start "$work/l-first.ini" "$work/w-first.ini"

# The system menu by Alt+Space: Down x n, Return runs item n + 1 under
# Wine; each dialog it opens is measured on both sides.
for n in 0 1 2 3; do
  menu_by_keys alt+space "$n"
  compare_values "menu-alt-space-down-$n" "$ld_n" "$wd_n" "dialog opened (0: none)"
  if [ "$ld_n" != 0 ] && [ "$ld_n" = "$wd_n" ]; then
    dialog_scenes "$ld_n"
    [ "$ld_n" = 2 ] && echo "  Wine: tab order of the setup dialog: $(probe tabs "${dialog_titles[1]}" | tr '\n' ' ')" | tee -a "$results"
  fi
  close_dialogs
done
# And by F10, the menu-bar mode: Down x n, Return runs item n.
for n in 1 2 3 4; do
  menu_by_keys F10 "$n"
  compare_values "menu-f10-down-$n" "$ld_n" "$wd_n" "dialog opened (0: none)"
  close_dialogs
done
echo "  Wine: $(probe units | tr '\n' ';')" | tee -a "$results"

# A colour change by keys: Tab 0 Tab 200 Tab 255 Tab Space from the list.
# One side after the other: the display has one input focus, which a
# Wine window that maps may take.
colour="${dialog_titles[3]}"
linux_menu_keys alt+space 3
wait_for 20 window_on "$LDISP" 0 "^$colour\$"
press "$LDISP" "$found" Tab 0 Tab 2 0 0 Tab 2 5 5 Tab space
wait_for 10 gone "$LDISP" 0 "^$colour\$"
box_text() { probe texts "$colour" | awk -v id="$1" '$1 == id { $1 = ""; sub(/^ /, ""); print; exit }'; }
# Wine has been seen to drop typed digits while it takes Tab (2 runs in
# 10, its keyboard state out of step after the menu keys): when the green
# box did not change at all, the keys did not reach it, and the dialog is
# cancelled and typed into once more.
for try in 1 2; do
  probe post "$title" 0x0112 0xE003  # WM_SYSCOMMAND
  wait_for 20 window_on "$WDISP" 1 "^$colour\$"
  focus_wine "$colour" 100
  wine_key_then_focus "$colour" 301 Tab
  wine_key_then_focus "$colour" 301 0
  wine_key_then_focus "$colour" 302 Tab
  green="$(box_text 302)"
  wine_key_then_focus "$colour" 302 2 0 0
  [ "$try" = 2 ] || [ "$(box_text 302)" != "$green" ] && break
  echo "wine-check: Wine did not take the digits typed into the green box; typing once more"
  probe post "$colour" 0x0111 2  # WM_COMMAND IDCANCEL
  wait_for 10 gone "$WDISP" 1 "^$colour\$"
done
wine_key_then_focus "$colour" 303 Tab
wine_key_then_focus "$colour" 303 2 5 5
wine_key_then_focus "$colour" 103 Tab
DISPLAY="$WDISP" xdotool key space
wait_for 10 gone "$WDISP" 1 "^$colour\$"
# The dialog goes before its caller has written the colours (seen under
# load): both sides are given time to write all thirteen.
all_colours() { [ "$(written "$1" | grep -c '^ApplicationColor')" -ge 13 ]; }
poll_for 10 all_colours "$linux_ini" || true
poll_for 10 all_colours "$win_ini" || true
written "$linux_ini" | grep '^ApplicationColor' > "$work/l-colours.ini" || true
written "$win_ini" | grep '^ApplicationColor' > "$work/w-colours.ini" || true
compare_text colour-by-keys "$work/l-colours.ini" "$work/w-colours.ini" \
  "$(grep -h '^ApplicationColor(0)' "$work/l-colours.ini" "$work/w-colours.ini" | tr '\n' ' ')"
panels colour-changed-face

# Every size mode chosen in the setup dialog while the program runs: a
# click on the radio button and on 設定 on both sides.
setup="${dialog_titles[1]}"
for spec in "1/3|402" "1/5|403" "free|404" "1/1|401"; do
  IFS='|' read -r label radio <<< "$spec"
  lsize="$(linux_client "$lwin" | cut -d' ' -f3-)"
  menu_command 2
  wait_for 20 window_on "$LDISP" 0 "^$setup\$"
  wait_for 20 window_on "$WDISP" 1 "^$setup\$"
  click_linux_item "$setup" "$radio"
  click_wine_item "$setup" "$radio"
  click_linux_item "$setup" 1
  click_wine_item "$setup" 1
  wait_for 10 gone "$LDISP" 0 "^$setup\$"
  wait_for 10 gone "$WDISP" 1 "^$setup\$"
  [ "$label" = free ] || poll_for 5 bash -c "[ \"\$(DISPLAY='$LDISP' xwininfo -id $lwin | awk '/^ *Width/ { w = \$NF } /^ *Height/ { h = \$NF } END { print w, h }')\" != '$lsize' ]" || true
  panels "runtime-size-${label/\//-}"
  if [ "$label" = free ]; then
    # Free size at a few client sizes: xdotool on Linux (no window manager
    # here), SetWindowPos through the probe under Wine.
    for size in 400x250 560x320 300x200; do
      DISPLAY="$LDISP" xdotool windowsize "$lwin" "${size%x*}" "${size#*x}"
      probe size "$title" "${size%x*}" "${size#*x}"
      wait_for 10 bash -c "[ \"\$(DISPLAY='$LDISP' xwininfo -id $lwin | awk '/^ *Width/ { w = \$NF } /^ *Height/ { h = \$NF } END { print w \"x\" h }')\" = '$size' ]"
      wait_for 10 bash -c "[ \"\$(DISPLAY='$WDISP' '$wine' '$probe_exe' client '$title' | tr -d '\r' | awk '{ print \$3 \"x\" \$4 }')\" = '$size' ]"
      panels "runtime-free-$size"
    done
  fi
done

# 現在の位置保存, then the profile after everything above.
menu_command 5
saved() { grep -q PositionX "$linux_ini" && tr -d '\r' < "$win_ini" | grep -q PositionX; }
wait_for 10 saved || true
# The keys come one by one: both files are read once they stay the same.
unchanged() {
  local now
  now="$(cat "$linux_ini" "$win_ini" | cksum)"
  [ "$now" = "${last_sum:-}" ] && return 0
  last_sum="$now"
  sleep 0.3
  return 1
}
poll_for 10 unchanged || true
written "$linux_ini" > "$work/l-saved.ini"
written "$win_ini" > "$work/w-saved.ini"
compare_text profile-after-actions "$work/l-saved.ini" "$work/w-saved.ini" "colour, size modes, position saved"

stop_pair

# ---------------------------------------------------------------- faces in the size modes
for mode in 1 2 3 4; do
  extra=("SizeMode=$mode")
  [ "$mode" = 4 ] && extra+=("Width=500" "Height=300")
  # External face, then the zero face of a one-second countdown.
  set_profile "${extra[@]}" "Timer=1" "ExecutionMode=0"
  start_pair
  find_main
  lg="$(linux_client "$lwin")"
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
  steady_pair "$work/l-clock-$mode.png" "$work/w-clock-$mode.png"
  compare_pictures "mode$mode-clock" "$work/l-clock-$mode.png" "$work/w-clock-$mode.png"
  stop_pair
done

# ---------------------------------------------------------------- battery faces
if [ "$namespaces" = 1 ]; then
  # Power monitoring showing the battery life, in one start: off AC with
  # two hours left; with 30 minutes left, which the panel shows in its
  # last-minute face (colour and lamp; a running countdown's hundredths
  # never hold still long enough to be compared); on AC, battery full.
  wine_power() { echo "  Wine: power status $1: $(in_namespace "$wdir" 1 env DISPLAY="$WDISP" "$wine" "$probe_exe" power | tr -d '\r')" | tee -a "$results"; }
  changed() { grab "$LDISP" "$(linux_client "$lwin")" "$work/l-now.png"; ! same_picture "$work/l-now.png" "$before"; }
  power off-ac
  set_profile "ExecutionMode=1" "ExecutionFlag=2"
  start_pair
  find_main
  wine_power "off AC"
  panels battery-off-ac
  for state in "off-ac 500000|battery-last-minute-face|off AC, 30 minutes left" "on-ac|battery-on-ac|on AC"; do
    IFS='|' read -r how scene what <<< "$state"
    before="$(ls -t "$work"/l-battery-*.png | head -n 1)"
    power $how
    wine_power "$what"
    wait_for 10 changed
    sleep 1.5  # a tick of Wine's timer too
    panels "$scene"
  done
  stop_pair
  power on-ac
else
  echo "wine-check: not root (or no unshare -m): the battery faces and the read-only folder are left out" | tee -a "$results"
fi

# ---------------------------------------------------------------- broken starts
# Each box up on a side, in order: "caption | text" lines (a text's lines
# joined by blanks), until the program ends, or its panel shows and no box
# came for 2 s (under Wine the panel as the API sees it: Wine maps its X
# window before it is shown). On Linux the
# caption is the box window's title and the text the line the program
# writes to standard error for each box before its panel first shows; the
# probe reads Wine's.
linux_box() {
  local w
  for w in $(DISPLAY="$LDISP" xdotool search --screen 0 --onlyvisible --pid "$linux_pid" 2> /dev/null); do
    [ "$(DISPLAY="$LDISP" xdotool getwindowname "$w")" = "$title" ] && continue
    box="$w"
    return 0
  done
  return 1
}
linux_boxes() {  # out
  local caption text last
  local -A seen=()
  : > "$1"
  last=$(now_ms)
  while kill -0 "$linux_pid" 2> /dev/null; do
    if ! linux_box; then
      window_on "$LDISP" 0 "^$title\$" && [ $(($(now_ms) - last)) -gt 2000 ] && break
      sleep 0.1
      continue
    fi
    last=$(now_ms)
    caption="$(DISPLAY="$LDISP" xdotool getwindowname "$box")"
    seen[$caption]=$((${seen[$caption]:-0} + 1))
    text="$(grep -F "quolbrix: $caption: " "$work/linux.log" | sed -n "${seen[$caption]}p" | cut -d: -f3- | sed 's/^ //')"
    echo "$caption | $text" >> "$1"
    # Wine's boxes come up meanwhile and the display has one input focus for
    # both screens: the key goes to the box's own window, not to the focus
    # (a Return that closed Wine's first box was seen). Its release too, in
    # case the box went on the press.
    DISPLAY="$LDISP" xdotool key --window "$box" Return 2> /dev/null || true
    DISPLAY="$LDISP" xdotool keyup Return 2> /dev/null || true
    poll_for 10 bash -c "! DISPLAY='$LDISP' xdotool search --screen 0 --onlyvisible --pid $linux_pid 2> /dev/null | grep -qx $box" || true
    last=$(now_ms)
  done
}
wine_boxes() {  # out
  local lines last
  : > "$1"
  last=$(now_ms)
  while kill -0 "$wine_pid" 2> /dev/null; do
    if ! lines="$(probe box 2> /dev/null)" || [ -z "$lines" ]; then
      probe visible "$title" && [ $(($(now_ms) - last)) -gt 2000 ] && break
      sleep 0.1
      continue
    fi
    echo "$(sed -n 1p <<< "$lines") | $(sed 1d <<< "$lines" | paste -sd ' ' -)" >> "$1"
    click_wine_item "$(sed -n 1p <<< "$lines")" 1
    poll_for 10 bash -c "[ \"\$(DISPLAY='$WDISP' '$wine' '$probe_exe' box 2> /dev/null | tr -d '\r')\" != \"\$1\" ]" _ "$lines" || true
    last=$(now_ms)
  done
}
broken_start() {  # scene setup-function
  local scene="$1"
  ldir="$work/$scene-linux" wdir="$work/$scene-windows"
  rm -rf "$ldir" "$wdir"
  mkdir -p "$ldir" "$wdir"
  "$2" "$ldir"
  "$2" "$wdir"
  set_profile
  # Wine opens files relative to the working folder through a handle of
  # the wineserver's: for the read-only mount to count, the server runs in
  # a namespace with the same mounts.
  if [ "${RO_FOLDER:-0}" = 1 ]; then
    "$wineserver" -k 2> /dev/null || true
    "$wineserver" -w
    (in_namespace "$wdir" 1 "$wineserver" -p)
  fi
  start_linux
  start_windows
  linux_boxes "$work/l-$scene.txt" &
  local reader=$!
  wine_boxes "$work/w-$scene.txt"
  wait "$reader" || true
  compare_text "$scene" "$work/l-$scene.txt" "$work/w-$scene.txt" "message boxes in order"
  stop_pair
  if [ "${RO_FOLDER:-0}" = 1 ]; then "$wineserver" -k 2> /dev/null || true; "$wineserver" -w; fi
}
no_picture() { cp "$data/qolbreal.hsp" "$1/"; }
broken_list() { cp "$data/qolbreal.mag" "$1/"; printf 'this is no hot-spot list\r\n1 2\r\n' > "$1/qolbreal.hsp"; }
full_folder() { cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$1/"; }
broken_start broken-missing-picture no_picture
broken_start broken-hot-spot-list broken_list
if [ "$namespaces" = 1 ]; then RO_FOLDER=1 broken_start broken-read-only-folder full_folder; fi
ldir="$work/linux" wdir="$work/windows"

# ---------------------------------------------------------------- the i686 build
if [ -n "$win32_exe" ]; then
  echo "wine-check: the i686 build"
  wdir="$work/windows-i686"
  mkdir -p "$wdir"
  cp "$data/qolbreal.mag" "$data/qolbreal.hsp" "$wdir/"
  set_profile "Timer=1" "ExecutionMode=0"
  start_windows "$wine32" "$win32_exe"
  wait_for 90 window_on "$WDISP" 1 '^LCDISP System$'
  click_wine_item "LCDISP System" 1
  wait_for 90 window_on "$WDISP" 1 "^$title\$"
  wait_for 10 bash -c "DISPLAY='$WDISP' '$wine' '$probe_exe' client '$title' > /dev/null"
  compare_files i686-mask-file "$work/linux.wms" "$wdir/qolbreal.wms"
  wg="$(wine_client "$title")"
  click_at "$WDISP" 1 "$wg" 70 323
  sleep 1.3
  settled_grab "$WDISP" "$wg" "$work/w-i686-zero.png"
  compare_pictures i686-mode1-zero "$work/l-zero-1.png" "$work/w-i686-zero.png"
  stop_windows
  wdir="$work/windows"
else
  echo "wine-check: no i686 build given: its scenes are left out" | tee -a "$results"
fi


for row in "${known[@]}"; do
  scene="${row%%|*}"
  grep -q "^  $scene " "$results" || echo "wine-check: known difference $scene was not compared"
  grep -q "^  $scene .* same" "$results" && echo "wine-check: known difference $scene no longer differs"
done
echo "wine-check: $(grep -c ' compared ' "$results") comparisons, $failures unexpected difference(s), $(( ($(now_ms) - t0) / 1000 )) s"
[ "$failures" = 0 ]
