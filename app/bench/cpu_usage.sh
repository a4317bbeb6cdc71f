#!/usr/bin/env bash
# CPU use of the running gadget while it counts down, from /proc, under a
# virtual X server:
#   cpu_usage.sh BINARY [SECONDS]
# Starts the gadget in a fresh data folder with the shipped panel, clicks the
# internal-power lamp, and reports the share of one core over SECONDS in the
# foreground period, then again with the window deactivated (background
# period). Needs Xvfb and xdotool.
set -euo pipefail
bin="$(realpath "$1")"
secs="${2:-10}"
here="$(cd "$(dirname "$0")" && pwd)"
resources="$here/../../resources"
display=":98"

work="$(mktemp -d)"
trap 'kill "${app_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$resources/qolbreal.mag" "$resources/qolbreal.hsp" "$work/"
export QUOLBRIX_WININI="$work/WIN.INI"
export DISPLAY="$display"
unset QT_QPA_PLATFORM

if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
  xvfb_pid=$!
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
fi

(cd "$work" && exec "$bin") &
app_pid=$!
wid=""
for _ in $(seq 100); do
  # The first start announces the mask extraction; acknowledge it.
  notice="$(xdotool search --name "LCDISP System" 2>/dev/null | head -n 1 || true)"
  if [ -n "$notice" ]; then
    xdotool windowfocus "$notice" 2>/dev/null || true
    xdotool key --window "$notice" Return 2>/dev/null || true
  fi
  # The box closes on the press, so the release can go astray and leave the
  # server auto-repeating Return into the panel; release it explicitly.
  xdotool keyup Return 2>/dev/null || true
  wid="$(xdotool search --name "Quolbrix for Windows" 2>/dev/null | head -n 1 || true)"
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1

seed="$(awk '$1 == 1 { print $2, $3; exit }' "$work/qolbreal.hsp")"
xdotool windowfocus "$wid" || true
# shellcheck disable=SC2086
xdotool mousemove --window "$wid" $seed click 1
sleep 0.5

ticks="$(getconf CLK_TCK)"
cpu() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
measure() {
  local a b
  a="$(cpu)"
  sleep "$secs"
  b="$(cpu)"
  awk -v d="$((b - a))" -v t="$ticks" -v s="$secs" -v what="$1" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s\n", what, 100 * d / t / s, s }'
}
measure "foreground"
if [ -n "${SHOT_DIR:-}" ]; then import -display "$display" -window root "$SHOT_DIR/counting.png"; fi

# Deactivate: give the focus to the root window.
xdotool windowfocus "$(xwininfo -root | awk '/Window id/ { print $4 }')"
sleep 1
measure "background"
