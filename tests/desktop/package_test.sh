#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built Debian package on this machine: installed with apt-get, started
# from its desktop entry under openbox in a fresh home, the panel comes up
# with no notice and ends the launcher's start-up feedback, then the package
# is removed again.
#   tests/desktop/package_test.sh <quolbrix_VERSION_ARCH.deb>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
deb="$(readlink -f "$1")"
[ -f "$deb" ] || { echo "FAIL: no package at $1"; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
entry=/usr/share/applications/org.quolbrix.Quolbrix.desktop

. "$src/testing/xsession.sh"
xs_begin package
work="$XS_WORK"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
remove() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q quolbrix > "$work/remove.log" 2>&1; }
xs_log "$work/install.log" "$work/err"

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: apt-get install $deb"; exit 1; }
xs_at_exit remove
pass "apt-get install $(basename "$deb")"
[ "$(dpkg-query -W -f='${Status}' quolbrix)" = "install ok installed" ] || fail "dpkg does not list quolbrix"
out="$(env -u DISPLAY quolbrix --version 2>&1)"
[[ "$out" == "quolbrix "[0-9]* ]] && pass "quolbrix --version: $out" || fail "quolbrix --version: $out"
for page in quolbrix magtool; do
  man -w "$page" > /dev/null 2>&1 && pass "man $page" || fail "no manual page $page"
done

xs_xvfb || { echo "FAIL: Xvfb did not start"; exit 1; }
xs_home
unset QT_QPA_PLATFORM QUOLBRIX_WININI
export ASAN_OPTIONS=detect_leaks=0 QUOLBRIX_POWEROFF_DRYRUN=1
xs_bus || exit 1
xs_wm openbox || { echo "FAIL: openbox did not start"; exit 1; }

# The desktop entry's command, as a launcher runs it, with a start-up id.
exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -1)"
[ -n "$exec_line" ] || fail "no Exec line in $entry"
"$here/startup_watch.py" package > "$work/startup" 2> "$work/startup.err" &
xs_track $!
watching() { grep -q '^time ' "$work/startup"; }
wait_for 10 watching || fail "the start-up message watcher did not start"
id="package-test-$$_TIME$(sed -n 's/^time //p' "$work/startup" | head -1)"
# shellcheck disable=SC2086 # the command as the entry has it, without field codes
DESKTOP_STARTUP_ID="$id" ${exec_line//%[fFuUik]/} > "$work/out" 2> "$work/err" &
pid=$!
xs_track "$pid"
panel() { xdotool search --onlyvisible --name '^Quolbrix for Windows$' > /dev/null; }
notice() { xdotool search --onlyvisible --name 'LCDISP System' > /dev/null; }
if wait_for 60 panel; then
  pass "the desktop entry starts the panel"
else
  fail "no panel from the desktop entry"
fi
notice && fail "a notice on the first start of the installed package"
removed() { grep -qxF "remove: ID=$id" "$work/startup"; }
wait_for 10 removed && pass "the start-up feedback ended" || fail "no remove for the start-up id"
data="$XDG_DATA_HOME/quolbrix"
cmp -s "$data/qolbreal.wms" /usr/share/quolbrix/qolbreal.wms && pass "the shipped mask file is in the data folder" ||
  fail "the shipped mask file was not seeded"
kill -INT "$pid"
ended() { ! kill -0 "$pid" 2> /dev/null; }
wait_for 10 ended || fail "the program did not end on SIGINT"
wait "$pid" 2> /dev/null
rc=$?
[ $rc -eq 130 ] && pass "Ctrl+C: status 130" || fail "Ctrl+C: status $rc"

remove || { cat "$work/remove.log"; fail "apt-get remove"; }
[ -e /usr/bin/quolbrix ] || [ -e /usr/libexec/quolbrix ] || [ -e "$entry" ] && fail "files left after removal"
dpkg-query -W -f='${Status}' quolbrix 2> /dev/null | grep -q "installed" && fail "still installed after removal"
[ $failures -eq 0 ] && pass "removed"

if [ $failures -ne 0 ]; then
  echo "package: $failures failure(s)"
  exit 1
fi
echo "package: installed, started from its desktop entry and removed"
