#!/usr/bin/env bash
# Starts the gadget in its per-user data folder. The program reads its panel
# picture, hot-spot list and mask file from the current directory, so the
# folder is seeded with the shipped ones when they are missing, and with the
# shipped event sounds in sounds/; files the user put there (a skin of their
# own) are never replaced.
#
#   quolbrix-launcher.sh BINARY SHIPPED_DATA_DIR [ARGS...]   from the build tree
#   quolbrix-launcher [ARGS...]                              installed: the binary
#       beside the launcher, the data in ../share/quolbrix
set -euo pipefail

self="$(readlink -f -- "$0")"
here="$(dirname -- "$self")"
if [ $# -ge 1 ] && [[ "$1" == */* ]] && [ -f "$1" ] && [ -x "$1" ]; then
  bin="$1"
  data_src="${2:-$here/../share/quolbrix}"
  shift $(( $# >= 2 ? 2 : 1 ))
else
  bin="$here/quolbrix"
  data_src="$here/../share/quolbrix"
fi
if [ ! -x "$bin" ]; then
  echo "quolbrix-launcher: the program $bin is missing" >&2
  exit 1
fi

# XDG: a relative XDG_DATA_HOME is to be ignored.
base="${XDG_DATA_HOME:-}"
if [[ "$base" != /* ]]; then
  if [ -z "${HOME:-}" ]; then
    echo "quolbrix-launcher: neither XDG_DATA_HOME nor HOME is set" >&2
    exit 1
  fi
  base="$HOME/.local/share"
fi
data_dir="$base/quolbrix"
mkdir -p -- "$data_dir"
for f in qolbreal.mag qolbreal.hsp; do
  if [ ! -e "$data_dir/$f" ] && [ -e "$data_src/$f" ]; then
    cp -- "$data_src/$f" "$data_dir/$f"
  fi
done
# The shipped mask file fits only the shipped picture and list: beside a
# skin of the user's own the program makes a fresh one (with its notice).
if [ ! -e "$data_dir/qolbreal.wms" ] && [ -e "$data_src/qolbreal.wms" ] &&
   cmp -s -- "$data_dir/qolbreal.mag" "$data_src/qolbreal.mag" &&
   cmp -s -- "$data_dir/qolbreal.hsp" "$data_src/qolbreal.hsp"; then
  cp -- "$data_src/qolbreal.wms" "$data_dir/qolbreal.wms"
fi
# Event sounds to choose from in the sound dialog; the user's files stay.
if [ -d "$data_src/sounds" ]; then
  mkdir -p -- "$data_dir/sounds"
  for f in "$data_src"/sounds/*.wav; do
    [ -e "$f" ] || continue
    if [ ! -e "$data_dir/sounds/${f##*/}" ]; then
      cp -- "$f" "$data_dir/sounds/${f##*/}"
    fi
  done
fi
cd -- "$data_dir"

# A Wayland client cannot place its own window, so the saved position would
# be lost: in a Wayland session with an X server (XWayland) the program runs
# on X11. A platform the user chose is kept.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -n "${DISPLAY:-}" ] &&
   { [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; }; then
  export QT_QPA_PLATFORM=xcb
fi
exec "$bin" "$@"
