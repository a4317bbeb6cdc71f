#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The gadget against two baselines doing the same drawing, side by side
# under a private Xvfb, several rounds:
#   (b) bare: a bare Qt 6 Widgets program that repaints an 88 x 178 box of
#       a 640 x 400 picture every 10 ms with repaint(rect), no MIT-SHM;
#   (c) xput: a plain Xlib program that XPutImages the same box every 10 ms.
# Both are built here from bare.cpp and xput.c. Each round has one phase per
# measure; in every phase the gadget and the baselines are started afresh,
# in an order that rotates from phase to phase and round to round. The
# gadget's countdown is started by a click on the internal-power lamp and
# checked to be running (two screenshots differ) before anything is counted.
#   fg1 fg3 fg5: counting in the foreground at 1/1, 1/3 and 1/5 (10 ms ticks)
#   free:        counting in the foreground in free size, 1600 x 1000
#   bg:          counting with the window deactivated (100 ms ticks), against
#                the baselines at 100 ms
# and, at each scale other than 1 in SCALES, the phases of SCALE_PHASES
# again on a scaled display (Qt's QT_SCALE_FACTOR for the gadget and (b),
# (c) putting a box enlarged as much), named PHASE@SCALE: fg1@2, free@1.5.
# CPU is the sum over all threads of /proc/PID/task/*/schedstat (run time,
# ns); /proc/PID/stat's utime + stime is printed beside as a check;
# wake-ups a second are the voluntary context switches of all threads.
# Start-up to the first frame (the time until the window's pixels on the
# server hold three colours, seen from outside; the starts of the fg1 and
# bg phases, which start alike) and peak resident memory (VmHWM at the end
# of the fg1 phase) compare the gadget with (b).
# Prints (stats.py) every round, medians, ranges and the medians of the per-round
# ratios, and each goal as met or not. A measurement, not a test: it exits 0
# once it could run (missing tools are an error); absolute figures move with
# the machine's load, the ratios within a round much less.
#
#   tools/dev/bench-vs-qt/run.sh [GADGET_BINARY]
#
# Without a binary it builds build/release/app/quolbrix as `make build`
# does. Environment: ROUNDS (7), CPU_SECONDS (10), PHASES ("fg1 fg3 fg5 free
# bg"), FREE_SIZE (1600x1000), FIRST_ROUNDS (3: first starts without a mask
# file, the extraction's share of them), SCALES ("1 1.5 2"), SCALE_PHASES
# ("fg1 free").
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
rounds="${ROUNDS:-7}"
cpu_secs="${CPU_SECONDS:-10}"
phases="${PHASES:-fg1 fg3 fg5 free bg}"
free_size="${FREE_SIZE:-1600x1000}"
first_rounds="${FIRST_ROUNDS:-3}"
scales="${SCALES:-1 1.5 2}"
scale_phases="${SCALE_PHASES:-fg1 free}"
free_w="${free_size%x*}" free_h="${free_size#*x}"
max_scale=1
for s in $scales; do
  [[ "$s" =~ ^[0-9]+(\.[0-9]+)?$ ]] && awk -v s="$s" 'BEGIN { exit !(s >= 1 && s <= 4) }' ||
    { echo "run.sh: SCALES: '$s' is not a scale from 1 to 4" >&2; exit 1; }
  max_scale="$(awk -v a="$max_scale" -v b="$s" 'BEGIN { print (b > a ? b : a) }')"
done
# Device pixels from logical ones at a scale, rounded as Qt rounds them.
dev() { awk -v v="$1" -v s="$2" 'BEGIN { printf "%d", v * s + 0.5 }'; }

for tool in Xvfb xdotool xwininfo import pkg-config g++ gcc python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/dev/install-deps.sh)" >&2; exit 1; }
done

gadget="${1:-}"
if [ -z "$gadget" ]; then
  gadget="$root/build/release/app/quolbrix"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLBRIX_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" -j "$(nproc)" --target quolbrix >/dev/null
fi
gadget="$(realpath "$gadget")"

. "$root/testing/xsession.sh"
xs_begin bench
work="$XS_WORK"

# The baselines and the frame watcher, built now with release flags.
read -r -a qt_flags < <(pkg-config --cflags --libs Qt6Widgets)
g++ -O2 -g -fPIC -std=c++17 -o "$work/bare" "$here/bare.cpp" "${qt_flags[@]}"
gcc -O2 -g -o "$work/xput" "$here/xput.c" -lX11
g++ -O2 -g -std=c++17 -o "$work/firstframe" "$here/firstframe.cpp" -lX11

# A server of our own on a free display, room for the free size beside the
# baselines at the largest scale; a black root, so that a window nothing has
# drawn into is one colour.
xs_xvfb -screen 0 "$(dev 2400 "$max_scale")x$(dev 1100 "$max_scale")x24" -br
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
shot() { import -display "$DISPLAY" -window "$1" rgb:- 2>/dev/null | md5sum; }
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
client_size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
# One sample of a process: run time in ns (schedstat, all threads), utime +
# stime in clock ticks (stat), voluntary context switches (all threads).
sample() {
  local ns ticks sw
  ns="$(cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }')"
  ticks="$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat")"
  sw="$(cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ { s += $2 } END { printf "%d", s }')"
  echo "$ns $ticks $sw"
}

# The gadget's profile for a phase: size mode, position, size. The other
# keys stay as the first start filled them in, so that a measured start is an
# ordinary one, which writes nothing.
profile() {
  local mode="$1" w="${2:-640}" h="${3:-400}"
  [ -f "$data/WIN.INI" ] || printf '[QuolbrixWindows]\r\n' >"$data/WIN.INI"
  awk -v m="$mode" -v w="$w" -v h="$h" 'BEGIN { v["PositionX"] = 0; v["PositionY"] = 0; v["Width"] = w; v["Height"] = h; v["SizeMode"] = m }
    { k = $0; sub(/=.*/, "", k); if (k in v) next; print }
    /^\[QuolbrixWindows\]/ { for (k in v) printf "%s=%s\r\n", k, v[k] }' "$data/WIN.INI" >"$data/WIN.INI.new"
  if cmp -s "$data/WIN.INI.new" "$data/WIN.INI"; then
    rm -f "$data/WIN.INI.new"
    return
  fi
  mv "$data/WIN.INI.new" "$data/WIN.INI"
  # An ordinary start finds the profile as the last run left it, long
  # before; the gadget reads a file changed within the last two seconds
  # afresh each time (a same-size rewrite within a timestamp's tick would
  # not show in its stat), a settled one once.
  sleep 2.1
}

# A command at the phase's scale: Qt's scale factor set only then.
at_scale() {
  if [ "$scale" = 1 ]; then "$@"; else QT_SCALE_FACTOR="$scale" "$@"; fi
}

# Starts a program through the watcher; sets started_pid, started_wid and
# leaves the watcher's report in $2.
start() {
  local title="$1" report="$2"
  shift 2
  if ! "$work/firstframe" -t "$title" "$@" >"$report" 2>"$report.err"; then
    {
      echo "bench: no first frame of a window titled '$title' ($*); the watcher said: $(tr '\n' ' ' <"$report")"
      echo "--- last lines of the program's output ($report.err):"
      tail -n 15 "$report.err" | sed 's/^/  /'
    } >&2
    exit 1
  fi
  started_pid="$(value pid "$report")"
  started_wid="$(value window "$report")"
  # SIGKILL at exit: the gadget would run its end-of-session countdown.
  xs_track "$started_pid" KILL
}

# SIGKILL: the gadget takes SIGTERM as the end of the session and runs its
# shutdown countdown, which would load the next phase.
stop() {
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

scale=1
# The first start makes the mask file; from then on it is present.
profile 1
(cd "$data" && start "Quolbrix for Windows" "$work/warm" -a "LCDISP System" -- "$gadget")
stop "$(value pid "$work/warm")"
[ -f "$data/qolbreal.wms" ] || { echo "run.sh: no mask file after the first start" >&2; exit 1; }

# The profile's size is not the client size: find the one that gives the
# free size asked for.
profile 4 "$free_w" "$free_h"
(cd "$data" && start "Quolbrix for Windows" "$work/probe" -- "$gadget")
read -r pw ph < <(client_size "$(value window "$work/probe")")
stop "$(value pid "$work/probe")"
free_pw=$((2 * free_w - pw)) free_ph=$((2 * free_h - ph))

: >"$work/rows"    # round phase prog cpu_% stat_% wakeups_per_s
: >"$work/starts"  # round phase prog frame_ms peak_kB (- outside fg1)
: >"$work/own_note"
: >"$work/scalesize"  # phase WxH (device pixels)
all_phases="$phases"
for s in $scales; do
  [ "$s" = 1 ] && continue
  for p in $scale_phases; do all_phases="$all_phases $p@$s"; done
done
slot=0
for r in $(seq "$rounds"); do
  for phase in $all_phases; do
    slot=$((slot + 1))
    period=10
    base="${phase%@*}" scale=1
    [ "$base" = "$phase" ] || scale="${phase#*@}"
    case "$base" in
      fg1) profile 1 ;;
      fg3) profile 2 ;;
      fg5) profile 3 ;;
      free) profile 4 "$free_pw" "$free_ph" ;;
      bg) profile 1; period=100 ;;
      *) echo "run.sh: unknown phase $phase" >&2; exit 1 ;;
    esac
    progs=(gadget bare xput)
    # The start order rotates: each program is first in turn.
    k=$((slot % 3))
    order=("${progs[@]:k}" "${progs[@]:0:k}")
    declare -A pid=()
    for p in "${order[@]}"; do
      case "$p" in
        gadget)
          cd "$data"
          at_scale start "Quolbrix for Windows" "$work/start.$r.$phase.gadget" -- "$gadget"
          cd - >/dev/null
          pid[gadget]=$started_pid gadget_wid=$started_wid ;;
        bare)
          at_scale start "Bare Qt" "$work/start.$r.$phase.bare" -- "$work/bare" "$period" "Bare Qt" 1700 0
          pid[bare]=$started_pid ;;
        xput)
          start "Bare Xlib" "$work/start.$r.$phase.xput" -- "$work/xput" "$period" "Bare Xlib" \
            "$(dev 1700 "$scale")" "$(dev 450 "$scale")" "$scale"
          pid[xput]=$started_pid ;;
      esac
    done
    sleep 1
    # The click on the internal-power lamp, in window coordinates.
    read -r cw ch < <(client_size "$gadget_wid")
    [ "$phase" = free ] && echo "${cw}x${ch}" >>"$work/freesize"
    [ "$scale" = 1 ] || echo "$phase ${cw}x${ch}" >>"$work/scalesize"
    case "$phase" in
      fg3) cx=$(((seed_x + 2) / 3)) cy=$(((seed_y + 2) / 3)) ;;
      fg5) cx=$(((seed_x + 4) / 5)) cy=$(((seed_y + 4) / 5)) ;;
      fg1 | bg) cx=$seed_x cy=$seed_y ;;
      # Free size and scaled displays: the panel stretched over the window.
      *) cx=$(((seed_x * cw + 639) / 640)) cy=$(((seed_y * ch + 399) / 400)) ;;
    esac
    running=no
    for _ in 1 2 3; do
      xdotool windowraise "$gadget_wid" windowfocus "$gadget_wid" 2>/dev/null || true
      sleep 0.2
      xdotool mousemove --window "$gadget_wid" "$cx" "$cy" click 1
      sleep 0.5
      if [ "$(shot "$gadget_wid")" != "$(sleep 0.3; shot "$gadget_wid")" ]; then
        running=yes
        break
      fi
    done
    if [ "$running" != yes ]; then
      echo "run.sh: round $r, $phase: the panel does not count down after the click; phase left out" >&2
    else
      if [ "$base" = bg ]; then
        # Deactivated: the focus goes to the root window.
        xdotool windowfocus "$(xwininfo -root | awk '/Window id/ { print $4 }')" 2>/dev/null || true
      fi
      sleep 1
      declare -A s0=() s1=()
      for p in "${order[@]}"; do s0[$p]="$(sample "${pid[$p]}")"; done
      sleep "$cpu_secs"
      for p in "${order[@]}"; do s1[$p]="$(sample "${pid[$p]}")"; done
      hz="$(getconf CLK_TCK)"
      for p in gadget bare xput; do
        echo "$r $phase $p ${s0[$p]} ${s1[$p]}" | awk -v s="$cpu_secs" -v hz="$hz" \
          '{ printf "%s %s %s %.3f %.3f %.1f\n", $1, $2, $3, 100 * ($7 - $4) / 1e9 / s, 100 * ($8 - $5) / hz / s, ($9 - $6) / s }' \
          >>"$work/rows"
      done
      # Start-up in both phases that start with the 1/1 profile (the
      # background phase only differs once the window is deactivated);
      # peak memory after the foreground's counting.
      if [ "$phase" = fg1 ] || [ "$phase" = bg ]; then
        for p in gadget bare; do
          kb=-
          [ "$phase" = fg1 ] && kb="$(peak_kb "${pid[$p]}")"
          echo "$r $phase $p $(value frame_ms "$work/start.$r.$phase.$p") $kb" >>"$work/starts"
        done
        awk -v t0="$(value start_monotonic_ms "$work/start.$r.$phase.gadget")" \
          '/^quolbrix: first frame / { printf "%.1f\n", $4 - t0; found = 1 } END { if (!found) print "nan" }' \
          "$work/start.$r.$phase.gadget.err" >>"$work/own_note"
      fi
    fi
    for p in "${order[@]}"; do stop "${pid[$p]}"; done
    unset pid s0 s1
  done
done
scale=1

# First starts: no mask file. The notice box waits for the user; its wait
# is taken out. Extraction: from the key that dismissed the notice until the
# mask file exists.
profile 1
for r in $(seq "$first_rounds"); do
  rm -f "$data/qolbreal.wms"
  cd "$data"
  start "Quolbrix for Windows" "$work/first.$r" -a "LCDISP System" -f "$data/qolbreal.wms" -- "$gadget"
  cd - >/dev/null
  stop "$started_pid"
done

# Every round, the medians, ranges and ratios, and the goals.
python3 "$here/stats.py" "$work" "$rounds" "$cpu_secs" "$free_size"
