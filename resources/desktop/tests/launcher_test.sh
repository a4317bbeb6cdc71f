#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The launcher seeds the per-user data folder and starts the program there,
# from the build tree and from an installed prefix.
#   launcher_test.sh <path to quolbrix-launcher.sh>
set -uo pipefail
launcher="$(readlink -f "$1")"
work="$(mktemp -d "/tmp/quolbrix launcher XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_eq() { [ "$2" == "$3" ] || fail "$1: expected '$2', got '$3'"; }

# A stand-in for the program: notes where it ran and with what.
make_fake() {
  mkdir -p "$(dirname "$1")"
  cat > "$1" <<'FAKE'
#!/usr/bin/env bash
pwd > "$FAKE_LOG"
printf '%s\n' "$@" >> "$FAKE_LOG"
FAKE
  chmod +x "$1"
}
make_shipped() {
  mkdir -p "$1"
  echo "shipped picture" > "$1/qolbreal.mag"
  echo "shipped list" > "$1/qolbreal.hsp"
}
export FAKE_LOG="$work/log"

# 1. Build-tree form, fresh home, no XDG_DATA_HOME.
make_fake "$work/build/quolbrix"
make_shipped "$work/resources"
home="$work/home one"
mkdir -p "$home"
env -u XDG_DATA_HOME HOME="$home" "$launcher" "$work/build/quolbrix" "$work/resources" -x "two words"
check_eq "exit" 0 $?
data="$home/.local/share/quolbrix"
check_eq "ran in" "$data" "$(sed -n 1p "$FAKE_LOG")"
check_eq "arg 1" "-x" "$(sed -n 2p "$FAKE_LOG")"
check_eq "arg 2" "two words" "$(sed -n 3p "$FAKE_LOG")"
check_eq "picture" "shipped picture" "$(cat "$data/qolbreal.mag" 2>/dev/null)"
check_eq "list" "shipped list" "$(cat "$data/qolbreal.hsp" 2>/dev/null)"

# 2. A skin of the user's own stays; only what is missing is seeded.
echo "my picture" > "$data/qolbreal.mag"
rm "$data/qolbreal.hsp"
env -u XDG_DATA_HOME HOME="$home" "$launcher" "$work/build/quolbrix" "$work/resources"
check_eq "own picture kept" "my picture" "$(cat "$data/qolbreal.mag")"
check_eq "list seeded again" "shipped list" "$(cat "$data/qolbreal.hsp" 2>/dev/null)"

# 3. XDG_DATA_HOME when absolute; a relative one is ignored.
HOME="$home" XDG_DATA_HOME="$work/xdg" "$launcher" "$work/build/quolbrix" "$work/resources"
check_eq "xdg dir" "$work/xdg/quolbrix" "$(sed -n 1p "$FAKE_LOG")"
(cd "$work" && HOME="$home" XDG_DATA_HOME="relative" "$launcher" "$work/build/quolbrix" "$work/resources")
check_eq "relative xdg ignored" "$data" "$(sed -n 1p "$FAKE_LOG")"

# 4. Installed form (bin/quolbrix, the paths filled in as install.cmake does),
#    started through a symbolic link, no arguments.
prefix="$work/prefix"
install_launcher() {
  mkdir -p "$prefix/bin"
  sed -e "s|^installed_program=''\$|installed_program='$prefix/libexec/quolbrix/quolbrix'|" \
      -e "s|^installed_data=''\$|installed_data='$prefix/share/quolbrix'|" "$launcher" > "$prefix/bin/quolbrix"
  chmod +x "$prefix/bin/quolbrix"
  grep -q "^installed_program='/" "$prefix/bin/quolbrix" || fail "the launcher has no line for the installed program"
}
install_launcher
make_fake "$prefix/libexec/quolbrix/quolbrix"
make_shipped "$prefix/share/quolbrix"
ln -s "$prefix/bin/quolbrix" "$work/link"
home2="$work/home2"
mkdir -p "$home2"
env -u XDG_DATA_HOME HOME="$home2" "$work/link"
check_eq "installed exit" 0 $?
check_eq "installed ran in" "$home2/.local/share/quolbrix" "$(sed -n 1p "$FAKE_LOG")"
check_eq "installed args" "" "$(sed -n 2p "$FAKE_LOG")"
check_eq "installed picture" "shipped picture" "$(cat "$home2/.local/share/quolbrix/qolbreal.mag" 2>/dev/null)"
# Installed, a first argument with a slash is the program's, not a binary.
env -u XDG_DATA_HOME HOME="$home2" "$prefix/bin/quolbrix" ./a/b
check_eq "installed, a path argument" "./a/b" "$(sed -n 2p "$FAKE_LOG")"
# Asking about the program creates no data folder and runs it where it was.
for arg in --help -h --version -v; do
  home_h="$work/home help $arg"
  mkdir -p "$home_h"
  (cd "$work" && env -u XDG_DATA_HOME HOME="$home_h" "$prefix/bin/quolbrix" "$arg")
  check_eq "$arg: exit" 0 $?
  check_eq "$arg: passed on" "$arg" "$(sed -n 2p "$FAKE_LOG")"
  check_eq "$arg: ran where started" "$work" "$(sed -n 1p "$FAKE_LOG")"
  [ -e "$home_h/.local" ] && fail "$arg made a data folder"
done
# From the build tree without both paths: how to call it, status 2.
env -u XDG_DATA_HOME HOME="$home2" "$launcher" > /dev/null 2>&1
check_eq "build tree, no paths: exit" 2 $?

# 5. The shipped mask file goes only beside the shipped picture and list, and
#    never over a mask file that is there; the event sounds are seeded into
#    sounds/ without replacing the user's.
make_mask_and_sounds() {
  echo "shipped masks" > "$1/qolbreal.wms"
  mkdir -p "$1/sounds"
  for s in internal-power external-power one-minute stopped; do echo "shipped $s" > "$1/sounds/$s.wav"; done
}
make_mask_and_sounds "$work/resources"
home3="$work/home three"
mkdir -p "$home3"
run3() { env -u XDG_DATA_HOME HOME="$home3" "$launcher" "$work/build/quolbrix" "$work/resources"; }
d3="$home3/.local/share/quolbrix"
mask3() { cat "$d3/qolbreal.wms" 2> /dev/null || echo "(none)"; }
run3
check_eq "fresh start: mask seeded" "shipped masks" "$(mask3)"
for s in internal-power external-power one-minute stopped; do
  check_eq "fresh start: sound $s" "shipped $s" "$(cat "$d3/sounds/$s.wav" 2> /dev/null)"
done
echo "made by the program" > "$d3/qolbreal.wms"
run3
check_eq "mask file there: kept" "made by the program" "$(mask3)"
# A skin of the user's own, mask deleted as the README says: no shipped mask.
echo "my picture" > "$d3/qolbreal.mag"
rm "$d3/qolbreal.wms"
run3
check_eq "own picture: no shipped mask" "(none)" "$(mask3)"
check_eq "own picture: kept" "my picture" "$(cat "$d3/qolbreal.mag")"
# The shipped picture with a list of the user's own: no shipped mask either.
cp "$work/resources/qolbreal.mag" "$d3/qolbreal.mag"
echo "my list" > "$d3/qolbreal.hsp"
run3
check_eq "own list: no shipped mask" "(none)" "$(mask3)"
# Back to the shipped skin (own files deleted): the shipped mask again.
rm "$d3/qolbreal.mag" "$d3/qolbreal.hsp"
run3
check_eq "shipped skin again: mask seeded" "shipped masks" "$(mask3)"
# Sounds: a changed one stays, a deleted one comes back, the user's own stay.
echo "my chime" > "$d3/sounds/stopped.wav"
rm "$d3/sounds/one-minute.wav"
echo "extra" > "$d3/sounds/mine.wav"
run3
check_eq "changed sound kept" "my chime" "$(cat "$d3/sounds/stopped.wav")"
check_eq "deleted sound seeded again" "shipped one-minute" "$(cat "$d3/sounds/one-minute.wav" 2> /dev/null)"
check_eq "own sound kept" "extra" "$(cat "$d3/sounds/mine.wav")"
# A shipped folder without mask file or sounds (an older install) still starts.
home4="$work/home4"
mkdir -p "$home4"
env -u XDG_DATA_HOME HOME="$home4" "$launcher" "$work/build/quolbrix" "$prefix/share/quolbrix"
check_eq "no shipped mask: exit" 0 $?
[ -e "$home4/.local/share/quolbrix/qolbreal.wms" ] && fail "a mask file appeared from nowhere"

# 6. No program: a message and a failure, not a silent exit.
rm "$prefix/libexec/quolbrix/quolbrix"
msg="$(env -u XDG_DATA_HOME HOME="$home2" "$prefix/bin/quolbrix" 2>&1)"
rc=$?
check_eq "missing program exit" 1 $rc
[[ "$msg" == *missing* ]] || fail "missing program message: $msg"

# 7. The platform: X11 in a Wayland session that has XWayland, else as given.
cat > "$work/build/quolbrix" <<'FAKE'
#!/usr/bin/env bash
echo "${QT_QPA_PLATFORM:-}" > "$FAKE_LOG"
FAKE
while IFS='|' read -r name display wayland session chosen want; do
  env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM HOME="$home" \
      ${display:+DISPLAY=$display} ${wayland:+WAYLAND_DISPLAY=$wayland} ${session:+XDG_SESSION_TYPE=$session} \
      ${chosen:+QT_QPA_PLATFORM=$chosen} "$launcher" "$work/build/quolbrix" "$work/resources"
  check_eq "platform, $name" "$want" "$(cat "$FAKE_LOG")"
done <<'CASES'
Wayland with XWayland|:0|wayland-0|wayland||xcb
Wayland socket only, XWayland|:1|wayland-1|||xcb
Wayland without X server||wayland-0|wayland||
X11 session|:0||x11||
the user's choice is kept|:0|wayland-0|wayland|wayland|wayland
CASES

# 8. Upgrades: the manifest records what was copied; a newer shipped file
#    replaces a copy still as it was copied, never a file the user changed or
#    put there, and the mask file follows the picture and list it fits.
ship() {  # ship FOLDER VERSION [no-mask]
  rm -rf "$1"
  mkdir -p "$1/sounds"
  echo "picture $2" > "$1/qolbreal.mag"
  echo "list $2" > "$1/qolbreal.hsp"
  [ "${3:-}" = no-mask ] || echo "masks $2" > "$1/qolbreal.wms"
  for s in internal-power external-power one-minute stopped; do echo "$s $2" > "$1/sounds/$s.wav"; done
}
v1="$work/ship v1" v2="$work/ship v2" v2nomask="$work/ship v2 no mask"
ship "$v1" 1
ship "$v2" 2
ship "$v2nomask" 2 no-mask
upgrade_case() {  # NAME PREPARE SHIPPED_AFTER EXPECTED: "file=content ..."
  local name="$1" prepare="$2" after="$3" expected="$4" h d pair rel want got
  h="$work/up $name"
  d="$h/.local/share/quolbrix"
  mkdir -p "$h"
  env -u XDG_DATA_HOME HOME="$h" "$launcher" "$work/build/quolbrix" "$v1" || fail "$name: first start"
  (cd "$d" && eval "$prepare")
  env -u XDG_DATA_HOME HOME="$h" "$launcher" "$work/build/quolbrix" "$after" || fail "$name: start after the upgrade"
  for pair in $expected; do
    rel="${pair%%=*}"
    want="${pair#*=}"
    got="$(cat "$d/$rel" 2> /dev/null || echo none)"
    check_eq "upgrade, $name: $rel" "${want//_/ }" "$got"
  done
  # The manifest names exactly the files that are the shipped ones now.
  [ -f "$d/.shipped.sha256" ] || fail "upgrade, $name: no manifest"
  if [ -s "$d/.shipped.sha256" ]; then
    (cd "$d" && sha256sum -c --quiet .shipped.sha256 > /dev/null 2>&1) || fail "upgrade, $name: the manifest does not match"
  fi
  for rel in $(cd "$d" && awk '{print $2}' .shipped.sha256); do
    cmp -s "$d/$rel" "$after/$rel" || fail "upgrade, $name: $rel is recorded but is not the shipped file"
  done
}
while IFS='|' read -r name prepare after expected; do
  upgrade_case "$name" "$prepare" "$after" "$expected"
done <<CASES
untouched copies are renewed|:|$v2|qolbreal.mag=picture_2 qolbreal.hsp=list_2 qolbreal.wms=masks_2 sounds/stopped.wav=stopped_2
a changed sound stays, the others are renewed|echo mine > sounds/stopped.wav|$v2|sounds/stopped.wav=mine sounds/one-minute.wav=one-minute_2
a skin of the user's own stays; the renewed list drops the old mask|echo my picture > qolbreal.mag|$v2|qolbreal.mag=my_picture qolbreal.hsp=list_2 qolbreal.wms=none
a mask the program made beside the renewed pair gives way to the shipped one|echo made > qolbreal.wms|$v2|qolbreal.wms=masks_2 qolbreal.mag=picture_2
no shipped mask any more: the old one goes with the old pair|:|$v2nomask|qolbreal.mag=picture_2 qolbreal.wms=none
a user's own file beside the shipped ones is not touched|echo extra > sounds/mine.wav|$v2|sounds/mine.wav=extra sounds/internal-power.wav=internal-power_2
the same shipped files again change nothing|echo mine > qolbreal.hsp|$v1|qolbreal.hsp=mine qolbreal.mag=picture_1 qolbreal.wms=masks_1
a garbled manifest protects everything it no longer names|echo garbage > .shipped.sha256|$v2|qolbreal.mag=picture_1 sounds/stopped.wav=stopped_1
a folder the old launcher seeded is adopted where it is still identical|rm .shipped.sha256; echo mine > sounds/stopped.wav|$v1|sounds/stopped.wav=mine qolbreal.mag=picture_1
CASES
# The adopted copies are then renewed like any other.
h="$work/up a folder the old launcher seeded is adopted where it is still identical"
env -u XDG_DATA_HOME HOME="$h" "$launcher" "$work/build/quolbrix" "$v2"
check_eq "adopted copy renewed" "picture 2" "$(cat "$h/.local/share/quolbrix/qolbreal.mag")"
check_eq "the user's file after adoption" "mine" "$(cat "$h/.local/share/quolbrix/sounds/stopped.wav")"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "launcher: all checks passed"
