#!/usr/bin/env bash
# Starts the gadget in its per-user data folder. The program reads its panel
# picture and hot-spot list from the current directory, so the folder is
# seeded with the shipped ones when they are missing.
#   quolbrix-launcher.sh [BINARY [SHIPPED_DATA_DIR]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/quolbrix}"
data_src="${2:-$here/../share/quolbrix}"
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/quolbrix"
mkdir -p "$data_dir"
for f in qolbreal.mag qolbreal.hsp; do
  if [ ! -e "$data_dir/$f" ] && [ -e "$data_src/$f" ]; then
    cp "$data_src/$f" "$data_dir/$f"
  fi
done
cd "$data_dir"
exec "$bin" "${@:3}"
