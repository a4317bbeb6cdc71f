#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every screenshot the metainfo lists is a PNG of the repository's docs/ at
# the path its address names, and the README shows the panel.
#   screenshots_test.sh <source dir>
set -uo pipefail
src="$1"
meta="$src/resources/desktop/org.quolbrix.Quolbrix.metainfo.xml"
failures=0
mapfile -t urls < <(grep -o '<image[^>]*>[^<]*</image>' "$meta" | sed 's/<[^>]*>//g')
[ ${#urls[@]} -ge 3 ] || { echo "FAIL: ${#urls[@]} screenshot images in the metainfo"; failures=$((failures + 1)); }
for u in "${urls[@]}"; do
  path="docs/${u#*/docs/}"
  if [[ "$u" != */main/docs/* ]] || ! head -c 8 "$src/$path" 2> /dev/null | grep -q PNG; then
    echo "FAIL: $u is not a PNG at $path"
    failures=$((failures + 1))
  fi
done
grep -q '](docs/screenshots/panel-counting.png)' "$src/README.md" || { echo "FAIL: README shows no panel"; failures=$((failures + 1)); }
[ $failures -eq 0 ] && echo "screenshots: all listed and present"
exit $((failures != 0))
