#!/usr/bin/env bash
# The gadget against a bare Qt 6 Widgets program (one window, one label),
# side by side under Xvfb, several rounds, medians:
#   - start-up to the first frame on the screen (the mask file present);
#   - peak resident memory one second after that frame;
#   - CPU over CPU_SECONDS while counting down, in the foreground (default
#     period) and with the window deactivated (background period);
#   - the first start without a mask file: the extraction's share of it.
# Prints the ratios. A measurement, not a test: it always exits 0 once it
# could run (missing tools are an error).
#
#   tools/bench-vs-qt/run.sh [GADGET_BINARY]
#
# Without a binary it builds build/release/app/quolbrix as `make build`
# does. Environment: ROUNDS (5), FIRST_ROUNDS (3), CPU_SECONDS (10).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${ROUNDS:-5}"
first_rounds="${FIRST_ROUNDS:-3}"
cpu_secs="${CPU_SECONDS:-10}"

for tool in Xvfb xdotool xwininfo pkg-config g++; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

gadget="${1:-}"
if [ -z "$gadget" ]; then
  gadget="$root/build/release/app/quolbrix"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" -j "$(nproc)" --target quolbrix >/dev/null
fi
gadget="$(realpath "$gadget")"

work="$(mktemp -d "${TMPDIR:-/tmp}/quolbrix-bench.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The bare program and the frame watcher, built now with the release flags.
read -r -a qt_flags < <(pkg-config --cflags --libs Qt6Widgets)
g++ -O2 -g -fPIC -std=c++17 -o "$work/bare" "$here/bare.cpp" "${qt_flags[@]}"
g++ -O2 -g -std=c++17 -o "$work/firstframe" "$here/firstframe.cpp" -lX11

# A server of our own on a free display; a black root, so that a window
# nothing has drawn into is one colour.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1600x1000x24 -br -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

data="$work/data"
mkdir -p "$data"
cp "$root/resources/qolbreal.mag" "$root/resources/qolbreal.hsp" "$data/"
export QUOLBRIX_WININI="$data/WIN.INI"
# The gadget also notes on stderr when its first frame is on the screen, as
# it sees it; printed beside the watcher's figure.
export QUOLBRIX_TRACE_FIRST_FRAME=1
read -r seed_x seed_y < <(awk '$1 == 1 { print $2, $3; exit }' "$data/qolbreal.hsp")

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
# Nanoseconds on a CPU, all threads of the process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
shot() { import -display "$DISPLAY" -window "$1" rgb:- 2>/dev/null | md5sum; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Starts a program through the watcher; sets started_pid, started_wid, and
# leaves the watcher's report in $2.
start() {
  local title="$1" report="$2"
  shift 2
  if ! "$work/firstframe" -t "$title" "$@" >"$report" 2>"$report.err"; then
    echo "run.sh: no frame from $title" >&2
    cat "$report" >&2
    exit 1
  fi
  started_pid="$(value pid "$report")"
  started_wid="$(value window "$report")"
  pids+=("$started_pid")
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The first start makes the mask file; from then on it is present.
(cd "$data" && start "Quolbrix for Windows" "$work/warm" -a "LCDISP System" -- "$gadget")
stop "$(value pid "$work/warm")"
[ -f "$data/qolbreal.wms" ] || { echo "run.sh: no mask file after the first start" >&2; exit 1; }

: >"$work/rounds"
for r in $(seq "$rounds"); do
  # Side by side: both run at once; who starts first alternates.
  for which in $( ((r % 2)) && echo "bare gadget" || echo "gadget bare"); do
    if [ "$which" = bare ]; then
      start "Bare Qt" "$work/bare.$r" -- "$work/bare"
      bare_pid=$started_pid
    else
      cd "$data"
      start "Quolbrix for Windows" "$work/gadget.$r" -- "$gadget"
      cd - >/dev/null
      gadget_pid=$started_pid
      gadget_wid=$started_wid
    fi
  done
  sleep 1
  bare_kb="$(peak_kb "$bare_pid")"
  gadget_kb="$(peak_kb "$gadget_pid")"

  # Counting down in the foreground: the internal-power lamp starts it.
  xdotool windowraise "$gadget_wid" windowfocus "$gadget_wid" 2>/dev/null || true
  xdotool mousemove --window "$gadget_wid" "$seed_x" "$seed_y" click 1
  sleep 0.5
  if [ "$(shot "$gadget_wid")" = "$(sleep 0.2; shot "$gadget_wid")" ]; then
    echo "run.sh: round $r: the panel does not count down after the click" >&2
  fi
  g0="$(cpu_ns "$gadget_pid")" b0="$(cpu_ns "$bare_pid")"
  sleep "$cpu_secs"
  g1="$(cpu_ns "$gadget_pid")" b1="$(cpu_ns "$bare_pid")"
  # Deactivated: the focus goes to the root window.
  xdotool windowfocus "$(xwininfo -root | awk '/Window id/ { print $4 }')" 2>/dev/null || true
  sleep 1
  g2="$(cpu_ns "$gadget_pid")" b2="$(cpu_ns "$bare_pid")"
  sleep "$cpu_secs"
  g3="$(cpu_ns "$gadget_pid")" b3="$(cpu_ns "$bare_pid")"
  stop "$gadget_pid"
  stop "$bare_pid"

  pct() { awk -v d="$(($2 - $1))" -v s="$cpu_secs" 'BEGIN { printf "%.3f", 100 * d / 1e9 / s }'; }
  note="$(awk -v t0="$(value start_monotonic_ms "$work/gadget.$r")" \
    '/^quolbrix: first frame / { printf "%.1f", $4 - t0; found = 1 } END { if (!found) print "nan" }' "$work/gadget.$r.err")"
  echo "$r $(value frame_ms "$work/bare.$r") $(value frame_ms "$work/gadget.$r") $bare_kb $gadget_kb" \
    "$(pct "$g0" "$g1") $(pct "$g2" "$g3") $(pct "$b0" "$b1") $(pct "$b2" "$b3") $note" >>"$work/rounds"
done

# First starts: no mask file. The notice box waits for the user; its wait
# is taken out. Extraction: from the key that dismissed the notice until the
# mask file exists.
: >"$work/first"
for r in $(seq "$first_rounds"); do
  rm -f "$data/qolbreal.wms"
  cd "$data"
  start "Quolbrix for Windows" "$work/first.$r" -a "LCDISP System" -f "$data/qolbreal.wms" -- "$gadget"
  cd - >/dev/null
  stop "$started_pid"
  awk '$1 == "frame_ms" { f = $2 } $1 == "box_ms" { b = $2 } $1 == "ack_ms" { a = $2 } $1 == "file_ms" { w = $2 }
       END { s = f - (a - b); printf "%s %.1f %.1f %.4f\n", r, s, w - a, (w - a) / s }' r="$r" "$work/first.$r" >>"$work/first"
done

col() { awk -v c="$1" '{ print $c }' "$2" | median; }
bare_ms="$(col 2 "$work/rounds")" gadget_ms="$(col 3 "$work/rounds")"
bare_kb="$(col 4 "$work/rounds")" gadget_kb="$(col 5 "$work/rounds")"
fg="$(col 6 "$work/rounds")" bg="$(col 7 "$work/rounds")" bare_fg="$(col 8 "$work/rounds")" bare_bg="$(col 9 "$work/rounds")"
own_note="$(col 10 "$work/rounds")"
first_ms="$(col 2 "$work/first")" extract_ms="$(col 3 "$work/first")" share="$(col 4 "$work/first")"

echo "round  bare_ms gadget_ms  bare_kB gadget_kB  fg_% bg_%  bare_fg_% bare_bg_%  gadget_own_note_ms"
cat "$work/rounds"
echo "first-start round  startup_ms(without the notice's wait)  extraction_ms  share"
cat "$work/first"
echo
echo "Medians of $rounds rounds ($(date -u +%Y-%m-%d), $(uname -m), $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)):"
awk -v b="$bare_ms" -v g="$gadget_ms" -v bk="$bare_kb" -v gk="$gadget_kb" -v fg="$fg" -v bg="$bg" \
  -v bfg="$bare_fg" -v bbg="$bare_bg" -v on="$own_note" -v fm="$first_ms" -v em="$extract_ms" -v sh="$share" 'BEGIN {
  printf "start-up to first frame: bare %.1f ms, gadget %.1f ms: %.2fx (goal <= 1.3x: %s)\n", b, g, g / b, g / b <= 1.3 ? "met" : "not met"
  printf "  (the gadget'\''s own first-frame note: %s ms)\n", on
  printf "peak resident memory:    bare %.0f kB, gadget %.0f kB: %.2fx (goal <= 1.3x: %s)\n", bk, gk, gk / bk, gk / bk <= 1.3 ? "met" : "not met"
  printf "CPU counting down, foreground: %.2f %% of one core (goal < 2 %%: %s); bare program %.2f %%\n", fg, fg < 2 ? "met" : "not met", bfg
  printf "CPU counting down, background: %.2f %% of one core (goal < 0.5 %%: %s); bare program %.2f %%\n", bg, bg < 0.5 ? "met" : "not met", bbg
  printf "first start without a mask file: %.1f ms to the first frame (the notice'\''s wait taken out), extraction %.1f ms: %.1f %% of it\n", fm, em, 100 * sh
}'
