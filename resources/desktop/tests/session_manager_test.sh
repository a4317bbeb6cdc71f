#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under Xvfb with openbox in a session of the tests' own
# XSMP session manager (testing/xsmp_manager.cpp): a checkpoint (a save of
# the session, save type Both and interaction Any, as a session manager's
# Checkpoint button sends it) leaves the program running; a shutdown through
# the same manager runs the end-of-session countdown and ends it.
#   session_manager_test.sh <program> <folder with qolbreal.mag/.hsp> <xsmp_manager>
set -uo pipefail
[ -x "$3" ] || { echo "SKIP: no session manager at $3"; exit 77; }
manager="$3"
# A two-second end-of-session countdown.
NAME=session-manager WININI_LINES=$'ShutdownWait=2\n'
. "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
xs_bus || fail "no session bus"
xs_session_manager "$manager" || fail "the session manager did not start"

logged() { grep -qx "$1" "$work/xsmp.log"; }
said() { [ "$(grep -cx "$1" "$work/xsmp.log")" -ge "$2" ]; }

run QT_LOGGING_RULES="quolbrix.services.info=true"
wait_for 120 answered || fail "no panel"
wait_for 30 logged registered || fail "the program did not join the session"

# Checkpoint: the manager hears the save done and complete, and the program
# is still there well after a countdown of two seconds would have ended it.
saves=$(grep -cx save-complete "$work/xsmp.log")
t0="$(xs_now_ms)"
xs_sm checkpoint
saved() {
  ended && fail "a checkpoint ended the program ($(( $(xs_now_ms) - t0 )) ms after it was sent)"
  said save-complete $((saves + 1))
}
wait_for 30 saved || fail "the checkpoint's save was not done"
t0="$(xs_now_ms)"
sleep 5
ended && fail "a checkpoint ended the program"
grep -q "Die" "$work/err" && fail "a checkpoint was taken for the end of the session"
timeout 5 import -window root "$work/after-checkpoint.png" 2> /dev/null
[ -n "${QUOLBRIX_SHOTS:-}" ] && cp "$work/after-checkpoint.png" "$QUOLBRIX_SHOTS/"
echo "checkpoint: the program runs on $(( $(xs_now_ms) - t0 )) ms after the save was complete"

# Shutdown: the save, then Die, then the countdown, then the end.
xs_sm shutdown
wait_for 30 logged die || fail "the shutdown's save was not done"
t0="$(xs_now_ms)"
reap "after Die"
grep -q "Die: the session ends" "$work/err" || fail "the end did not come from Die"
# The countdown ran: it takes its two seconds.
[ "$tend" -ge 1500 ] || fail "the program ended $tend ms after Die: no countdown"
echo "shutdown: the program ended $tend ms after Die, its 2 s countdown shown"
