#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a copy of the tree, offline, as a packager
# would (dpkg-buildpackage -us -uc -b), and checks the result with lintian:
# any error or warning fails. The packages land in build/deb/.
#   tools/dev/deb/build.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="$root/build/deb"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"

# dpkg-buildpackage writes beside the source folder: a copy of its own
# keeps the tree and the folder above it clean.
rm -rf "$out"
mkdir -p "$out/quolbrix-$version"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$out/quolbrix-$version" -xf -
(cd "$out/quolbrix-$version" && dpkg-buildpackage -us -uc -b) > "$out/build.log" 2>&1 || {
  tail -40 "$out/build.log"
  echo "deb: dpkg-buildpackage failed (all of it in $out/build.log)" >&2
  exit 1
}
changes="$out/quolbrix_${version}_$arch.changes"
[ -f "$changes" ] || { echo "deb: no $changes" >&2; exit 1; }
echo "deb: built $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
echo "deb: lintian $changes"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$changes" | tee "$out/lintian.log"
echo "deb: lintian found no error or warning"
