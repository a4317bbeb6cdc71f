#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under Xvfb with openbox while a bus or the session manager
# hangs: a socket that takes the connection and never answers, and a real
# dbus-daemon stopped with SIGSTOP, for the session bus and for the system
# bus; and a session manager that never answers. Each time the panel must
# come, a click on the INTERNAL lamp must light it and start the count, and
# the program must end on SIGTERM (after its end-of-session countdown) or
# Alt+F4. The times are measured and printed, not judged: the waits are
# generous, so that only a program that hangs fails.
#   hung_bus_test.sh <program> <folder with qolbreal.mag/.hsp>
set -uo pipefail
# A one-second end-of-session countdown.
NAME=hung-bus PROGRAM_TOOLS="convert python3" WININI_LINES=$'ShutdownWait=1\n'
. "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
# Mean brightness of a box of the panel's picture.
grab() { timeout 5 import -window "$window" "$work/$1.png" 2> /dev/null; }
mean() { convert "$work/$1.png" -crop "$2" +repage -format "%[fx:mean]" info:; }
internal_lit() {
  grab lamps || return 1
  # The INTERNAL lamp brighter than the EXTERNAL one, which is lit before.
  awk -v a="$(mean lamps 40x14+45+313)" -v b="$(mean lamps 40x14+128+313)" 'BEGIN { exit !(a > b + 0.05) }'
}
digits_move() {
  grab digits1 && sleep 1.2 && grab digits2 || return 1
  [ "$(compare -metric AE -crop 560x200+40+40 "$work/digits1.png" "$work/digits2.png" null: 2>&1)" != 0 ]
}

# The masks, made once on an ordinary start.
run
wait_for 120 answered || fail "no panel on the first start"
kill -INT "$pid"
wait_for 30 ended || fail "the first start did not end on SIGINT"
pid=""
[ -s "$work/data/qolbreal.wms" ] || fail "no mask file made"

# check WHAT FIXTURE ENDING: WHAT (session, system, session-manager) hangs
# through FIXTURE (silent, stopped); the program is ended by ENDING (TERM,
# alt+F4). The other bus is a private one that answers.
check() {
  local what="$1" fixture="$2" ending="$3" tpanel tclick address n
  unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS SESSION_MANAGER
  if [ "$fixture" = silent ]; then
    xs_silent_socket "$what-silent" || fail "no silent socket"
    address="unix:path=$XS_SOCKET"
    [ "$what" = session-manager ] && address="local/$(hostname):$XS_SOCKET"
  else
    if [ "$what" = system ]; then xs_bus system; else xs_bus; fi || fail "no bus to stop"
    address="${DBUS_SYSTEM_BUS_ADDRESS:-${DBUS_SESSION_BUS_ADDRESS:-}}"
    kill -STOP "$XS_BUS_PID"
  fi
  case "$what" in
    session) xs_bus system && export DBUS_SESSION_BUS_ADDRESS="$address" ;;
    system) xs_bus && export DBUS_SYSTEM_BUS_ADDRESS="$address" ;;
    session-manager) xs_bus && xs_bus system && export SESSION_MANAGER="$address" ;;
  esac || fail "no answering bus"
  t0="$(xs_now_ms)"
  run
  up() {
    ended && { wait "$pid"; fail "$what, $fixture: the program ended (status $?) before its panel came"; }
    panel && [ "$(xdotool getwindowpid "$window" 2> /dev/null)" = "$pid" ]
  }
  wait_for 60 up || fail "$what, $fixture: no panel"
  tpanel=$(($(xs_now_ms) - t0))
  sleep 0.5
  t0="$(xs_now_ms)"
  xdotool mousemove --window "$window" 70 323 click 1
  wait_for 30 internal_lit || fail "$what, $fixture: a click did not light INTERNAL"
  tclick=$(($(xs_now_ms) - t0))
  wait_for 30 digits_move || fail "$what, $fixture: the panel does not count"
  t0="$(xs_now_ms)"
  if [ "$ending" = TERM ]; then
    kill -TERM "$pid"
  else
    # Through XTEST to the active window: a key sent to a window that goes
    # away on its press would leave the release unsent, and the key held
    # for the next program.
    xdotool windowactivate --sync "$window" 2> /dev/null
    xdotool key alt+F4
  fi
  reap "$what, $fixture, ended by $ending"
  n="$(grep -c "did not answer" "$work/err")"
  [ "$n" -eq 1 ] || fail "$what, $fixture: the fault was told $n times on standard error, not once"
  echo "hung $what ($fixture): panel after $tpanel ms, INTERNAL lit $tclick ms after the click, counting;" \
    "ended by $ending after $tend ms"
}
check session silent TERM
check session stopped alt+F4
check system silent alt+F4
check system stopped TERM
check session-manager silent TERM
echo "hung buses: the panel came, counted and ended every time"
