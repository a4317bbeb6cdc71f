#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The warnings through the desktop's notifications, end to end: the real
# program under openbox on a private Xvfb, a notification server of the
# test's own on the private session bus (notification_server.py), the
# dry-run power-off and a fake power-supply tree. One whole countdown with
# 活動停止 on (warned at the one-minute moment, closed at zero, then the
# power-off request), 中止 in manual mode and in power monitoring, 表示, and
# a session without a server.
#   notify_test.sh <program> <folder with the panel files>
set -uo pipefail
for tool in Xvfb openbox xdotool xprop dbus-daemon dbus-send; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0")' 2> /dev/null ||
  { echo "SKIP: no python3-gi for the test's notification server"; exit 77; }
. "$(dirname "${BASH_SOURCE[0]}")/panel_session.sh" notify "$1" "$2"
xs_log "$work/notices"
psu="$work/psu"
mkdir -p "$psu/AC" "$psu/BAT0"
echo Mains > "$psu/AC/type"
echo Battery > "$psu/BAT0/type"; echo 20000000 > "$psu/BAT0/energy_now"; echo 10000000 > "$psu/BAT0/power_now"
on_battery() { echo "$1" > "$psu/BAT0/status"; echo "$2" > "$psu/AC/online"; }
on_battery Charging 1
export QUOLBRIX_POWER_SUPPLY_DIR="$psu"
panel_desktop

log="$work/notices"
: > "$log"
server_up() { grep -q "	Ready	" "$log"; }
start_server() {
  xs_spawn notifyd /usr/bin/python3 "$here/notification_server.py" "$log"
  server=$XS_PID
  wait_for 10 server_up || { echo "FAIL: the test's notification server did not start"; exit 1; }
}
start_server

# The log's lines of a call after a mark (a line count).
calls() { tail -n +"$(($1 + 1))" "$log" | awk -F'\t' -v c="$2" '$2 == c'; }
count() { calls "$1" "$2" | wc -l; }
has_calls() { [ "$(count "$1" "$2")" -ge "$3" ]; }
mark() { wc -l < "$log"; }
invoke() { dbus-send --session --type=method_call --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
             org.quolbrix.Test.Invoke "uint32:$1" "string:$2"; }
said_poweroff() { grep -q "dry run: PowerOff requested" "$work/err"; }
# The first warning after the mark, once it has come: its id in $id.
warning() {
  id=""
  wait_for 10 has_calls "$1" Notify 1 || { fail "$2: no warning"; return 1; }
  id=$(calls "$1" Notify | head -1 | cut -f3)
}
# A countdown's calls with their time from t0, for the report.
story() { tail -n +"$(($1 + 1))" "$log" | awk -F'\t' -v t0="$2" '$2 != "Invoke" {
  $1 = sprintf("%+7.2f s", ($1 - t0) / 1000); print }' OFS=' | '; }

# ---------------------------------------------------------------- one whole countdown
# 活動停止 on, 63 s: the warning when the one-minute lamp lights (3 s in),
# closed at zero, then the power-off request; the dry run's session end
# ends the program.
start Timer=63 ExecutionFlag=1 Foreground=0
m=$(mark)
t0=$(now_ms)
click_lamp 1
wait_for 10 has_calls "$m" Notify 1 || fail "no warning"
warned=$(calls "$m" Notify | head -1)
IFS=$'\t' read -r at _ id app summary body actions urgency timeout <<< "$warned"
echo "  the warning, $(( at - t0 )) ms after the click: id $id, app \"$app\", \"$summary\" / \"$body\"," \
     "actions $actions, urgency $urgency, timeout $timeout"
[ "$summary" = "あと1分で電源を切ります" ] && [[ "$body" == 残り59秒（*に電源を切ります） ]] &&
  [ "$actions" = "0|中止|1|表示" ] && [ "$urgency" = 2 ] && [ "$timeout" = 0 ] &&
  pass "the one-minute warning says so, with 中止 and 表示, critical and without expiry" ||
  fail "the warning: $warned"
# Never before the moment; after it only as late as a loaded machine's tick.
(( at - t0 >= 2900 && at - t0 <= 8000 )) && pass "it came at the one-minute moment ($(( at - t0 )) ms)" ||
  fail "it came $(( at - t0 )) ms after the click, not 3 s"
wait_for 90 said_poweroff || fail "no power-off request at zero"
off=$(now_ms)
wait_for 10 has_calls "$m" CloseNotification 1 || fail "the warning was not closed at zero"
closed=$(calls "$m" CloseNotification | head -1 | cut -f1)
[ "$(calls "$m" CloseNotification | head -1 | cut -f3)" = "$id" ] && (( closed - t0 >= 62900 && closed <= off )) &&
  pass "closed at zero ($(( closed - t0 )) ms), before the power-off request" ||
  fail "closed at $(( closed - t0 )) ms, power-off seen at $(( off - t0 )) ms"
[ "$(count "$m" Notify)" = 1 ] && pass "one notice in the whole countdown" || fail "$(count "$m" Notify) notices"
echo "  the calls the server got (from the click):"
story "$m" "$t0" | sed 's/^/    /'
wait_for 20 ended || fail "the program did not end with the dry-run power-off"
stop

# ---------------------------------------------------------------- 中止, manual mode
# Shorter than a minute: warned at once. 中止 does what the external-power
# lamp does: the countdown stops, the warning goes, and zero never comes.
start Timer=6 ExecutionFlag=1
m=$(mark)
click_lamp 1
warning "$m" manual
invoke "$id" 0
wait_for 5 has_calls "$m" CloseNotification 1 && pass "manual: 中止 closed the warning" ||
  fail "manual: 中止 left the warning up"
sleep 7
! said_poweroff && ! ended && pass "manual: 中止 stopped the countdown: no power-off at zero" ||
  fail "manual: the countdown went on to the power-off"
[ "$(count "$m" Notify)" = 1 ] && pass "manual: nothing more was said" || fail "manual: $(calls "$m" Notify)"
stop

# ---------------------------------------------------------------- 中止, power monitoring
# The line drives the countdown: it goes on and reaches zero without the
# power-off request, which 時間になりました tells; the setting stays.
start Timer=8 ExecutionFlag=1 ExecutionMode=1
m=$(mark)
on_battery Discharging 0
warning "$m" monitoring
invoke "$id" 0
wait_for 5 has_calls "$m" CloseNotification 1 || fail "monitoring: 中止 left the warning up"
wait_for 15 has_calls "$m" Notify 2 || fail "monitoring: nothing said at zero"
up=$(calls "$m" Notify | sed -n 2p)
[ "$(cut -f5 <<< "$up")" = "時間になりました" ] && [ "$(cut -f8 <<< "$up")" = 1 ] &&
  pass "monitoring: at zero 時間になりました, urgency normal (\"$(cut -f6 <<< "$up")\")" || fail "monitoring: $up"
sleep 1
! said_poweroff && ! ended && pass "monitoring: no power-off request at zero" || fail "monitoring: powered off"
[ "$(key ExecutionFlag)" = 1 ] && pass "monitoring: the saved setting stays" || fail "ExecutionFlag=$(key ExecutionFlag)"
on_battery Charging 1
stop

# ---------------------------------------------------------------- 表示
start Timer=40 ExecutionFlag=1
m=$(mark)
click_lamp 1
warning "$m" show
xdotool windowminimize "$panel"
iconic() { xprop -id "$panel" WM_STATE | grep -q "Iconic"; }
wait_for 5 iconic || fail "show: the panel did not minimise"
invoke "$id" 1
shown() { xprop -id "$panel" WM_STATE | grep -q "Normal" && [ "$(xdotool getactivewindow 2> /dev/null)" = "$panel" ]; }
wait_for 5 shown && pass "show: 表示 restored and activated the panel" || fail "show: $(xprop -id "$panel" WM_STATE)"
[ "$(count "$m" CloseNotification)" = 0 ] && pass "show: the warning stays up" || fail "show: the warning was closed"
# A click just after the restore may reach the window manager's frame first:
# another click on lamp 2 changes nothing once the countdown has stopped.
stopped() { click_lamp 2; poll_for 2 has_calls "$m" CloseNotification 1; }
wait_for 8 stopped && pass "show: stopping the countdown closed the warning" ||
  fail "show: the warning stayed after the stop"
stop

# ---------------------------------------------------------------- no server
activatable() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                 org.freedesktop.DBus.ListActivatableNames | grep -q '"org.freedesktop.Notifications"'; }
if activatable; then
  echo "skip: the session bus would start this machine's own notification server"
else
  kill "$server"
  gone() { ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
             org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true; }
  wait_for 5 gone
  start Timer=2 ExecutionFlag=0
  click_lamp 1
  said() { grep -q "^quolbrix: no desktop notifications: " "$work/err"; }
  wait_for 10 said && [ "$(grep -c "no desktop notifications" "$work/err")" = 1 ] && ! ended &&
    pass "no server: said once on standard error, the program runs on" || fail "no server: $(cat "$work/err")"
  stop
fi

finish notification
