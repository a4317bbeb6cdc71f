#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the gadget in its per-user data folder. The program reads its panel
# picture, hot-spot list and mask file from the current directory, so the
# folder is seeded with the shipped ones, and with the shipped event sounds
# in sounds/. What it copied is recorded with each file's checksum in
# .shipped.sha256 there: a copy still as it was copied is replaced by a
# newer shipped version, a file the user changed or put there (a skin of
# their own) is never touched.
#
#   quolbrix-launcher.sh BINARY SHIPPED_DATA_DIR [ARGS...]   from the build tree
#   quolbrix [ARGS...]          installed: the paths below are filled in then
set -euo pipefail

# Filled in by the installation (resources/desktop/install.cmake).
installed_program=''
installed_data=''

if [ -n "$installed_program" ]; then
  bin="$installed_program"
  data_src="$installed_data"
  name="${0##*/}"
elif [ $# -ge 2 ] && [[ "$1" == */* ]]; then
  bin="$1"
  data_src="$2"
  shift 2
  name="${bin##*/}"
else
  echo "usage: quolbrix-launcher.sh BINARY SHIPPED_DATA_DIR [ARGS...]" >&2
  exit 2
fi
if [ ! -x "$bin" ]; then
  echo "$name: the program $bin is missing" >&2
  exit 1
fi

# Asking the program about itself needs no data folder.
for arg in "$@"; do
  case "$arg" in
    -h | --help | -help | -v | --version | -version) exec "$bin" "$@" ;;
  esac
done

# XDG: a relative XDG_DATA_HOME is to be ignored.
base="${XDG_DATA_HOME:-}"
if [[ "$base" != /* ]]; then
  if [ -z "${HOME:-}" ]; then
    echo "$name: neither XDG_DATA_HOME nor HOME is set" >&2
    exit 1
  fi
  base="$HOME/.local/share"
fi
data_dir="$base/quolbrix"
mkdir -p -- "$data_dir"

manifest="$data_dir/.shipped.sha256"
declare -A recorded=() ours=()
if [ -f "$manifest" ]; then
  while read -r sum rel; do
    [ -n "$rel" ] && recorded["$rel"]="$sum"
  done < "$manifest"
fi
sum_of() { sha256sum -- "$1" | cut -d' ' -f1; }
copy() {
  mkdir -p -- "$(dirname -- "$2")"
  cp -- "$1" "$2.new.$$"
  mv -f -- "$2.new.$$" "$2"
}
# Brings one shipped file (its path in both folders) up to date. True when
# it was copied now; a copy identical to the shipped file counts as ours.
update() {
  local rel="$1" src="$data_src/$1" dst="$data_dir/$1" want have
  [ -f "$src" ] || return 1
  want="$(sum_of "$src")"
  if [ ! -e "$dst" ] && [ ! -L "$dst" ]; then
    copy "$src" "$dst"
    ours["$rel"]="$want"
    return 0
  fi
  [ -f "$dst" ] && [ ! -L "$dst" ] || return 1
  have="$(sum_of "$dst")"
  if [ "$have" = "$want" ]; then
    ours["$rel"]="$want"
    return 1
  fi
  if [ "${recorded[$rel]:-}" = "$have" ]; then
    copy "$src" "$dst"
    ours["$rel"]="$want"
    return 0
  fi
  return 1  # the user's
}

renewed=false
if update qolbreal.mag; then renewed=true; fi
if update qolbreal.hsp; then renewed=true; fi
# The mask file is made from the picture and the list, and fits only them:
# the shipped one goes beside the shipped pair; when the pair was renewed
# now, the mask file there was made for the old one and is replaced (or
# removed, for the program to make a new one).
if [ -n "${ours[qolbreal.mag]:-}" ] && [ -n "${ours[qolbreal.hsp]:-}" ]; then
  if $renewed && [ -f "$data_src/qolbreal.wms" ]; then
    copy "$data_src/qolbreal.wms" "$data_dir/qolbreal.wms"
    ours[qolbreal.wms]="$(sum_of "$data_src/qolbreal.wms")"
  elif $renewed; then
    rm -f -- "$data_dir/qolbreal.wms"
  else
    update qolbreal.wms || true
  fi
elif $renewed; then
  rm -f -- "$data_dir/qolbreal.wms"
fi
# Event sounds to choose from in the sound dialog; the user's files stay.
if [ -d "$data_src/sounds" ]; then
  for f in "$data_src"/sounds/*.wav; do
    [ -e "$f" ] || continue
    update "sounds/${f##*/}" || true
  done
fi
{
  for rel in "${!ours[@]}"; do printf '%s  %s\n' "${ours[$rel]}" "$rel"; done | LC_ALL=C sort -k2
} > "$manifest.new.$$"
mv -f -- "$manifest.new.$$" "$manifest"
cd -- "$data_dir"

# A Wayland client cannot place its own window, so the saved position would
# be lost: in a Wayland session with an X server (XWayland) the program runs
# on X11. A platform the user chose is kept.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -n "${DISPLAY:-}" ] &&
   { [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; }; then
  export QT_QPA_PLATFORM=xcb
fi
exec "$bin" "$@"
