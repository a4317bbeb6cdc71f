#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install into a temporary prefix gives the desktop files and a
# launcher that starts the program from a fresh home (under Xvfb).
#   install_test.sh <build dir> [README.md]
set -uo pipefail
for tool in Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
build="$1"
readme="${2:-}"
. "$(dirname "${BASH_SOURCE[0]}")/../../../testing/xsession.sh"
xs_begin install
work="$XS_WORK"
pid=""
xs_at_exit '[ -n "$pid" ] && kill "$pid"'
xs_log "$work/err"
fail() { echo "FAIL: $*"; [ -f "$work/err" ] && cat "$work/err"; exit 1; }
xs_xvfb || fail "Xvfb did not start"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }
for f in bin/quolbrix libexec/quolbrix/quolbrix bin/magtool share/quolbrix/qolbreal.mag share/quolbrix/qolbreal.hsp \
         share/quolbrix/qolbreal.wms share/quolbrix/sounds/internal-power.wav share/quolbrix/sounds/external-power.wav \
         share/quolbrix/sounds/one-minute.wav share/quolbrix/sounds/stopped.wav \
         share/applications/org.quolbrix.Quolbrix.desktop share/metainfo/org.quolbrix.Quolbrix.metainfo.xml \
         share/icons/hicolor/32x32/apps/quolbrix.png share/icons/hicolor/256x256/apps/quolbrix.png; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/quolbrix" ] || fail "launcher not executable"
grep -qx "Exec=$prefix/bin/quolbrix" "$prefix/share/applications/org.quolbrix.Quolbrix.desktop" ||
  fail "desktop entry does not start the installed launcher"
grep -qx "installed_program='$prefix/libexec/quolbrix/quolbrix'" "$prefix/bin/quolbrix" ||
  fail "the installed launcher does not name the installed program"

# What the desktop entry starts, from a home that has never seen the program:
# the panel at once, no notice, since the shipped mask file is seeded.
home="$work/home"
mkdir -p "$home"
data="$home/.local/share/quolbrix"
start() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u QUOLBRIX_WININI HOME="$home" QT_QPA_PLATFORM=xcb \
      ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/quolbrix" > /dev/null 2> "$work/err" &
  pid=$!
}
stop() {
  kill -INT "$pid"
  wait "$pid"
  pid=""
}
notice() { xdotool search --name "LCDISP System" > /dev/null 2>&1; }
panel() { xdotool search --name "Quolbrix for Windows" > /dev/null 2>&1; }
start
wait_for 60 panel || fail "no panel window"
sleep 1
notice && fail "a first start from the installed launcher shows the mask-file notice"
cmp -s "$data/qolbreal.wms" "$prefix/share/quolbrix/qolbreal.wms" || fail "shipped mask file not seeded"
[ -f "$data/sounds/stopped.wav" ] || fail "event sounds not seeded"
[ -f "$home/.config/quolbrix/WIN.INI" ] || fail "no WIN.INI"
stop

# A skin of the user's own with the mask file deleted: the notice, then a
# mask file made by the program. The skin is made by the README's Skins
# commands, run as they stand there (with ImageMagick), or else by magtool.
skins="$work/skins.sh"
if [ -n "$readme" ] && command -v convert > /dev/null; then
  awk '/^## Skins/ {f = 1} f && /^    cd / {g = 1} g && /^    / {print substr($0, 5); next} g {exit}' "$readme" > "$skins"
  grep -q '^magtool encode' "$skins" || fail "no Skins commands found in $readme"
  env HOME="$home" PATH="$prefix/bin:$PATH" bash "$skins" > "$work/skins.log" 2>&1 || { cat "$work/skins.log"; fail "README Skins commands"; }
  grep -q "it will not work as the panel" "$work/skins.log" || { cat "$work/skins.log"; fail "the README's edited skin passed the check"; }
  [ -e "$data/qolbreal.wms" ] && fail "the README's commands left the mask file"
  "$prefix/bin/magtool" check "$data/qolbreal.mag" "$data/qolbreal.hsp" > "$work/check.log" || { cat "$work/check.log"; fail "the README's skin does not pass the check"; }
else
  "$prefix/bin/magtool" decode "$data/qolbreal.mag" "$work/mine.png" || fail "magtool decode"
  "$prefix/bin/magtool" encode --hotspots "$data/qolbreal.hsp" "$work/mine.png" "$data/qolbreal.mag" || fail "magtool encode"
  rm "$data/qolbreal.wms"
fi
cmp -s "$data/qolbreal.mag" "$prefix/share/quolbrix/qolbreal.mag" && fail "the new picture is byte for byte the shipped one"
start
wait_for 60 notice || fail "no notice for a changed skin without mask file"
w="$(xdotool search --name "LCDISP System" | head -1)"
xdotool windowfocus --sync "$w" 2> /dev/null
xdotool key --window "$w" Return 2> /dev/null
wait_for 60 panel || fail "no panel window after the notice"
wait_for 60 test -s "$data/qolbreal.wms" || fail "no mask file made for the changed skin"
stop
echo "install: files, first start and a changed skin passed"
