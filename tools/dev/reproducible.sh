#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of the same tree in two folders of different names and depths
# must install byte-identical files: nothing of a build folder's path may
# end up in what is installed.
#   tools/dev/reproducible.sh [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${1:-$(nproc)}"
base="$root/build/repro"
rm -rf "$base"
for dir in "$base/one" "$base/the/other"; do
  mkdir -p "$(dirname "$dir")"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX=/usr > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" >> "$dir.log" 2>&1 || { tail -30 "$dir.log"; exit 1; }
  DESTDIR="$dir.installed" cmake --install "$dir" >> "$dir.log" 2>&1 || { tail -30 "$dir.log"; exit 1; }
done
a="$base/one.installed" b="$base/the/other.installed"
n="$(cd "$a" && find . -type f | wc -l)"
if ! diff -r "$a" "$b" > "$base/diff.log" 2>&1; then
  cat "$base/diff.log"
  echo "reproducible: the two builds installed different files (above)" >&2
  exit 1
fi
echo "reproducible: two builds in two folders installed the same $n files, byte for byte"
