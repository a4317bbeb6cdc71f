#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under Xvfb, started by the launcher from a fresh home:
# with a fake power-supply tree and the dry-run power-off, going on battery
# starts the countdown, mains stops it, and a countdown that reaches zero
# logs one power-off request and ends the program. Then SIGTERM runs the
# end-of-session countdown (which, with power-off at zero chosen, asks once
# more) and ends the program; SIGINT ends it without a countdown (status 130).
#   gadget_power_test.sh <launcher> <program> <folder with qolbreal.mag/.hsp>
set -uo pipefail
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -e "$3/qolbreal.mag" ] && [ -e "$3/qolbreal.hsp" ] || { echo "SKIP: no panel files in $3"; exit 77; }
launcher="$1" program="$2" shipped="$3"
. "$(dirname "${BASH_SOURCE[0]}")/../../../testing/xsession.sh"
xs_begin gadget
work="$XS_WORK"
pid=""
xs_at_exit '[ -n "$pid" ] && kill "$pid"'
xs_log "$work/err"
xs_xvfb || { echo "FAIL: Xvfb did not start"; exit 1; }
alive() { kill -0 "$pid" 2> /dev/null; }
fail() {
  echo "FAIL: $*"
  echo "--- program output:"; cat "$work/err"
  exit 1
}

psu="$work/psu"
mkdir -p "$psu/AC" "$psu/BAT0" "$work/home"
echo Mains > "$psu/AC/type"; echo 1 > "$psu/AC/online"
echo Battery > "$psu/BAT0/type"; echo Charging > "$psu/BAT0/status"
echo 20000000 > "$psu/BAT0/energy_now"; echo 10000000 > "$psu/BAT0/power_now"
on_battery() { echo "$1" > "$psu/BAT0/status"; echo "$2" > "$psu/AC/online"; }

# Power monitoring, a 6 s countdown, power-off at zero, a 1 s end countdown.
# No notifications: this run has no session bus of its own, and its warnings
# must not reach the desktop of whoever runs the tests.
printf '[QuolbrixWindows]\nTimer=6\nShutdownWait=1\nExecutionMode=1\nExecutionFlag=1\nNotifications=0\n' \
  > "$work/WIN.INI"

env -u XDG_DATA_HOME HOME="$work/home" QUOLBRIX_WININI="$work/WIN.INI" QUOLBRIX_POWER_SUPPLY_DIR="$psu" \
    QUOLBRIX_POWEROFF_DRYRUN=1 QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    "$launcher" "$program" "$shipped" > "$work/out" 2> "$work/err" &
pid=$!
data="$work/home/.local/share/quolbrix"

# First start: the notice, then the masks are made and saved.
notice() { xdotool search --name "LCDISP System" > /dev/null 2>&1; }
wait_for 60 notice || fail "no first-start notice"
w="$(xdotool search --name "LCDISP System" | head -1)"
xdotool windowfocus --sync "$w" 2> /dev/null
xdotool key --window "$w" Return 2> /dev/null
wait_for 60 test -s "$data/qolbreal.wms" || fail "no mask file"
panel() { xdotool search --name "Quolbrix for Windows" > /dev/null 2>&1; }
wait_for 60 panel || fail "no panel window"

# A second of battery, then mains again: the countdown stops before zero.
on_battery Discharging 0
sleep 1
on_battery Charging 1
sleep 8
alive || fail "the countdown went on after mains returned"
grep -q "PowerOff" "$work/err" && fail "power-off requested while on mains"

# On battery to the end.
on_battery Discharging 0
wait_for 60 bash -c "! kill -0 $pid 2> /dev/null" || fail "the program did not end at zero"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"
n="$(grep -c "dry run: PowerOff" "$work/err")"
[ "$n" -eq 1 ] || fail "$n power-off requests logged"

# Later starts: no notice. $1 is the signal, $2 the power-off lines wanted,
# $3 the exit status (SIGINT's is the shell's 130, as for any command).
signal_run() {
  on_battery Charging 1
  : > "$work/err"
  env -u XDG_DATA_HOME HOME="$work/home" QUOLBRIX_WININI="$work/WIN.INI" QUOLBRIX_POWER_SUPPLY_DIR="$psu" \
      QUOLBRIX_POWEROFF_DRYRUN=1 QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
      "$launcher" "$program" "$shipped" > "$work/out" 2> "$work/err" &
  pid=$!
  wait_for 60 panel || fail "no panel window ($1)"
  notice && fail "notice on a later start"
  sleep 1
  kill -"$1" "$pid"
  wait_for 60 bash -c "! kill -0 $pid 2> /dev/null" || fail "the program did not end on $1"
  wait "$pid"
  rc=$?
  pid=""
  [ "$rc" -eq "$3" ] || fail "exit code $rc after $1, wanted $3"
  n="$(grep -c "dry run: PowerOff" "$work/err")"
  [ "$n" -eq "$2" ] || fail "$n power-off requests after $1, wanted $2"
}
signal_run TERM 1 0
signal_run INT 0 130
echo "gadget: power monitoring, dry-run power-off and the end of the session passed"
