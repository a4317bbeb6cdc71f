#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's and the metainfo's screenshots of the real program on a
# private Xvfb with openbox:
#   panel-counting.png     the panel counting down after a click on lamp 1
#   panel-last-minute.png  the panel in its one-minute colour
#   setup-dialog.png       the setup dialog (動作設定) over the panel
#
#   tools/dev/screenshots/take.sh [PROGRAM [DATA_DIR [OUT_DIR]]]
# defaults: build/release/app/quolbrix, build/release/share/quolbrix, docs/screenshots
set -euo pipefail

root="$(cd "$(dirname "$0")/../../.." && pwd)"
program="$(readlink -f "${1:-$root/build/release/app/quolbrix}")"
data="$(readlink -f "${2:-$root/build/release/share/quolbrix}")"
out="${3:-$root/docs/screenshots}"
for tool in Xvfb openbox xdotool xwininfo import convert; do
  command -v "$tool" > /dev/null || { echo "take.sh: $tool is missing (tools/dev/install-deps.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "take.sh: no program at $program (make build first)" >&2; exit 1; }
[ -f "$data/qolbreal.wms" ] || { echo "take.sh: no staged data in $data (make build first)" >&2; exit 1; }
mkdir -p "$out"
out="$(readlink -f "$out")"

. "$root/testing/xsession.sh"
xs_begin shots
work="$XS_WORK"
app=""
xs_at_exit '[ -n "$app" ] && kill "$app"'
xs_log "$work/app.log"
xs_xvfb -screen 0 1024x640x24
xs_home
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
unset QUOLBRIX_WININI
xs_wm openbox

window() { xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }

# Starts the program from the launcher with a WIN.INI holding these lines.
start() {
  mkdir -p "$XDG_CONFIG_HOME/quolbrix"
  printf '[QuolbrixWindows]\n' > "$XDG_CONFIG_HOME/quolbrix/WIN.INI"
  printf '%s\n' "$@" >> "$XDG_CONFIG_HOME/quolbrix/WIN.INI"
  "$root/resources/desktop/quolbrix-launcher.sh" "$program" "$data" > "$work/app.log" 2>&1 &
  app=$!
  wait_for 30 has_window "Quolbrix for Windows"
  panel="$(window "Quolbrix for Windows")"
  has_window "LCDISP System" && { echo "take.sh: the mask-file notice came up" >&2; exit 1; }
  # Clear of the screen's edges, so that the frame is in the setup shot.
  xdotool windowmove --sync "$panel" 120 80 2> /dev/null || true
  sleep 0.5
}
stop() {
  kill -INT "$app" 2> /dev/null || true
  wait "$app" 2> /dev/null || true
  app=""
}
click_lamp1() {
  xdotool mousemove --window "$panel" 70 323 click 1
  xdotool mousemove 1000 600
}
shot_window() { import -window "$1" "PNG24:$2"; }

# The countdown a few seconds after the click on lamp 1 (5 minutes).
start
click_lamp1
sleep 3.3
shot_window "$panel" "$out/panel-counting.png"

# The setup dialog from the system menu (F10, then the second item), over the panel.
xdotool windowactivate --sync "$panel" key F10
sleep 0.5
xdotool key Down Down Return
wait_for 10 has_window "動作制御設定"
sleep 0.7
import -window root "$work/root.png"
dlg="$(window "動作制御設定")"
# Absolute client geometry: "X Y W H".
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
read -r dx dy dw dh < <(geometry "$dlg")
read -r X Y WIDTH HEIGHT < <(geometry "$panel")
# Both windows with their frames (about 6 pixels, title bars about 26).
x0=$(( (X < dx ? X : dx) - 6 )); y0=$(( (Y < dy ? Y : dy) - 26 ))
x1=$(( X + WIDTH > dx + dw ? X + WIDTH : dx + dw )); y1=$(( Y + HEIGHT > dy + dh ? Y + HEIGHT : dy + dh ))
x0=$(( x0 < 0 ? 0 : x0 )); y0=$(( y0 < 0 ? 0 : y0 ))
convert "$work/root.png" -crop "$(( x1 + 6 - x0 ))x$(( y1 + 6 - y0 ))+$x0+$y0" +repage "PNG24:$out/setup-dialog.png"
xdotool key Escape
stop

# The last minute: a countdown of 63 seconds, a few seconds in.
start "Timer=63"
click_lamp1
sleep 5
shot_window "$panel" "$out/panel-last-minute.png"
stop

echo "take.sh: screenshots in $out"
ls -l "$out"
