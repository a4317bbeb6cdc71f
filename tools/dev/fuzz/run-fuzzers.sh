#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every libFuzzer target of the tree (fuzz_*) with clang and runs each
# on a copy of its seed corpus (<module>/fuzz/corpus_<target>/) for a bounded
# time. Fails on any crash, leak, timeout, out-of-memory or sanitizer report.
#
#   tools/dev/fuzz/run-fuzzers.sh                 # about a minute per target
#   FUZZ_SECONDS=1800 tools/dev/fuzz/run-fuzzers.sh fuzz_mag   # longer, one target
#
# Environment: FUZZ_SECONDS (default 60), FUZZ_BUILD_DIR (default build/fuzz),
# FUZZ_OUT (folder for the work corpora, logs and findings; default a new
# temporary folder), FUZZ_PARALLEL (targets at once; default: all).
# The repository is never written to except the build folder: new inputs
# and findings stay in the printed folder. Put a finding into the target's
# corpus folder by hand to keep it as a regression case.
set -euo pipefail

root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-build/fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzzers: clang++ is missing (tools/dev/install-deps.sh installs it)" >&2
  exit 1
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOLBRIX_FUZZ=ON -DQUOLBRIX_TESTS=OFF -DQUOLBRIX_BENCHMARKS=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}

# The targets the tree defines, or the ones named on the command line.
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cmake --build "$build" --target help | grep -o '\bfuzz_[A-Za-z0-9_]*' | sort -u)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets found" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

out="${FUZZ_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/quolbrix-fuzz.XXXXXX")}"
mkdir -p "$out"
echo "run-fuzzers: ${#targets[@]} targets, ${seconds} s each; corpora, logs and findings in $out"

# Sanitizer reports end the run with an error; UndefinedBehaviorSanitizer
# would otherwise only print and go on.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_one() {
  local t="$1" exe seeds work
  exe="$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)"
  if [ -z "$exe" ]; then
    echo "run-fuzzers: $t was not built" >"$out/$t.log"
    return 1
  fi
  work="$out/$t/corpus"
  mkdir -p "$work" "$out/$t/findings"
  seeds="$(find "$root" -path "$root/build*" -prune -o -type d -name "corpus_$t" -print | head -n 1)"
  if [ -n "$seeds" ]; then
    cp -r "$seeds/." "$work/"
  else
    echo "run-fuzzers: no seed corpus corpus_$t in the tree" >>"$out/$t.log"
  fi
  # The work corpus comes first so that new inputs go there, never into the tree.
  (cd "$out/$t" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$t/findings/" "$work") >>"$out/$t.log" 2>&1
}

parallel="${FUZZ_PARALLEL:-${#targets[@]}}"
declare -A pids=()
status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  pids[$t]=$!
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done

for t in "${targets[@]}"; do
  rc=0
  wait "${pids[$t]}" || rc=$?
  log="$out/$t.log"
  findings=$(find "$out/$t/findings" -type f 2>/dev/null | wc -l)
  reports=$(grep -c -E 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|SUMMARY: ' "$log" || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ] || [ "$reports" -ne 0 ]; then
    status=1
    echo "FAIL $t (exit $rc, $findings findings in $out/$t/findings): see $log"
    grep -m 20 -E 'runtime error:|ERROR:|SUMMARY:|check failed|^    #[0-9] ' "$log" | sed 's/^/    /' || true
  else
    echo "ok   $t: ${runs:-?} runs, ${cov:-no coverage line}"
  fi
done
exit $status
