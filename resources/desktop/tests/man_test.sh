#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages format without a warning, and name every option and
# subcommand that the programs themselves list.
#   man_test.sh <docs/man folder> <quolbrix program> <magtool>
set -uo pipefail
pages="$1" program="$2" magtool="$3"
command -v man > /dev/null || { echo "SKIP: man is missing"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
text() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2> /dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g'; }

for page in "$pages"/*.1; do
  warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)"
  [ -z "$warnings" ] || fail "${page##*/}: $warnings"
done

# Every option of --help, long and short.
help="$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)" || fail "quolbrix --help failed"
page="$(text "$pages/quolbrix.1")"
for option in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<< "$help" | tr -d ' ,' | sort -u); do
  grep -qF -- "$option" <<< "$page" || fail "quolbrix(1) does not name $option"
done
# Every subcommand and option of magtool's usage.
usage="$("$magtool" 2>&1)"
page="$(text "$pages/magtool.1")"
for word in $(grep -oE '^ *(usage: )?magtool [a-z]+' <<< "$usage" | awk '{print $NF}' | sort -u) \
            $(grep -oE -- '--[a-z]+' <<< "$usage" | sort -u); do
  grep -qF -- "$word" <<< "$page" || fail "magtool(1) does not name $word"
done
[ -n "$(grep -oE -- '--[a-z]+' <<< "$usage")" ] || fail "no options found in magtool's usage: $usage"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "man pages: all checks passed"
