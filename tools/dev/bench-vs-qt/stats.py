#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The benchmark's tables: every round, the medians, ranges and the
medians of the per-round ratios, and each goal as met or not.

    stats.py WORK_DIR ROUNDS CPU_SECONDS FREE_SIZE

reads what run.sh collected in WORK_DIR:
  rows      round phase prog cpu_% stat_% wakeups_per_s
  starts    round phase prog frame_ms peak_kB ("-" outside fg1)
  first.N   the watcher's report of first start N (no mask file)
  freesize  the free size's client area, one line a phase
  scalesize phase and client area (device pixels) of each scaled phase
  own_note  the gadget's own first-frame note, ms, one line a start

A phase PHASE@SCALE is PHASE on a display of that device-pixel ratio.
"""

import glob
import os
import statistics
import sys
import time

PROGS = ("gadget", "bare", "xput")


def read_rows(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def report_values(path):
    values = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                values[parts[0]] = parts[1]
    return values


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def spread(values):
    """median (lo-hi) of a list of numbers."""
    if not values:
        return float("nan"), float("nan"), float("nan")
    return median(values), min(values), max(values)


def unique(keys):
    return list(dict.fromkeys(keys))


def split_phase(phase):
    """PHASE@SCALE -> (PHASE, SCALE); a phase without one is at scale 1."""
    base, _, scale = phase.partition("@")
    return base, scale or "1"


def main(argv):
    work, rounds, cpu_secs, free_size = argv[1], int(argv[2]), argv[3], argv[4]
    names = {
        "fg1": "1/1, 10 ms",
        "fg3": "1/3, 10 ms",
        "fg5": "1/5, 10 ms",
        "free": f"free {free_size}, 10 ms",
        "bg": "background, 100 ms",
    }

    def label(phase):
        base, scale = split_phase(phase)
        name = names.get(base, base)
        return name if scale == "1" else "%s, scale %s" % (name, scale)

    # round, phase -> prog -> (cpu, stat, wake)
    cpu = {}
    for r, phase, prog, c, t, w in read_rows(os.path.join(work, "rows")):
        cpu.setdefault((r, phase), {})[prog] = (float(c), float(t), float(w))
    # round, phase -> prog -> (frame_ms, peak_kB or None)
    starts = {}
    for r, phase, prog, frame, kb in read_rows(os.path.join(work, "starts")):
        starts.setdefault((r, phase), {})[prog] = (float(frame), None if kb == "-" else int(kb))

    print("Every phase (CPU in % of one core from schedstat, from /proc/PID/stat beside; wake-ups a second):")
    print("round phase    gadget  stat  wake/s |   bare  stat  wake/s |   xput  stat  wake/s | gadget/bare gadget/xput")
    for (r, phase), p in cpu.items():
        cells = " | ".join("%6.3f %5.2f %7.1f" % p[prog] for prog in PROGS)
        print("%5s %-5s  %s | %11.2f %11.2f" % (r, phase, cells, ratio(p["gadget"][0], p["bare"][0]),
                                                ratio(p["gadget"][0], p["xput"][0])))
    print()
    print("Start-up to the first frame (fg1 and bg phases) and peak resident memory (fg1):")
    print("round phase  gadget_ms bare_ms ratio  gadget_kB bare_kB ratio")
    for (r, phase), s in starts.items():
        (gf, gk), (bf, bk) = s["gadget"], s["bare"]
        line = "%5s %-5s %10.1f %7.1f %5.2f" % (r, phase, gf, bf, ratio(gf, bf))
        if gk is not None:
            line += " %10d %7d %5.2f" % (gk, bk, ratio(gk, bk))
        print(line)

    # First starts: the notice's wait (from the box to the key) taken out;
    # extraction from the key until the mask file exists.
    firsts = sorted(glob.glob(os.path.join(work, "first.*[0-9]")), key=lambda p: int(p.rsplit(".", 1)[1]))
    if firsts:
        print()
        print("First starts without a mask file (the notice's wait taken out):")
        print("round  startup_ms  extraction_ms  share")
        for path in firsts:
            v = {k: float(x) for k, x in report_values(path).items() if k.endswith("_ms")}
            startup = v["frame_ms"] - (v["ack_ms"] - v["box_ms"])
            extraction = v["file_ms"] - v["ack_ms"]
            print("%s %.1f %.1f %.4f" % (path.rsplit(".", 1)[1], startup, extraction, ratio(extraction, startup)))
    sizes = read_rows(os.path.join(work, "freesize"))
    if sizes:
        print("free size: the client area was " + " ".join(unique(s[0] for s in sizes)))
    scaled = read_rows(os.path.join(work, "scalesize"))
    if scaled:
        print("scaled phases, the client area in device pixels: " +
              ", ".join("%s %s" % tuple(s) for s in unique(tuple(s) for s in scaled)))
    notes = read_rows(os.path.join(work, "own_note"))
    if notes:
        print("the gadget's own first-frame note (ms after the start, fg1 and bg phases): " +
              " ".join(n[0] for n in notes))

    print()
    with open("/proc/cpuinfo") as f:
        model = next((line.split(": ", 1)[1].strip() for line in f if line.startswith("model name")), "?")
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("Summary of %d rounds of %s s (%s, %d cores, %s, load %s):" %
          (rounds, cpu_secs, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.cpu_count(), model, load))
    print("%-30s %-22s %-22s %-22s %-10s %-10s  wake-ups/s g/b/x" %
          ("phase", "gadget % (range)", "bare % (range)", "xput % (range)", "g/bare", "g/xput"))
    phases = unique(phase for _, phase in cpu)
    by_phase = {}
    for phase in phases:
        rows = [p for (_, ph), p in cpu.items() if ph == phase]
        to_bare = [ratio(p["gadget"][0], p["bare"][0]) for p in rows]
        to_xput = [ratio(p["gadget"][0], p["xput"][0]) for p in rows]
        by_phase[phase] = median(to_bare)
        cells = " ".join("%6.3f (%5.3f-%5.3f)" % spread([p[prog][0] for p in rows]) for prog in PROGS)
        wakes = "/".join("%.0f" % median([p[prog][2] for p in rows]) for prog in PROGS)
        print("%-30s %s %5.2f (%4.2f-%4.2f) %5.2f  %s" % (label(phase), cells, *spread(to_bare),
                                                          median(to_xput), wakes))
    free_to_fg1 = [ratio(cpu[(r, "free")]["gadget"][0], cpu[(r, "fg1")]["gadget"][0])
                   for (r, ph) in cpu if ph == "free" and (r, "fg1") in cpu]
    frame_ratio = [ratio(s["gadget"][0], s["bare"][0]) for s in starts.values()]
    memory = [s for s in starts.values() if s["gadget"][1] is not None]
    memory_ratio = [ratio(s["gadget"][1], s["bare"][1]) for s in memory]
    g = spread([s["gadget"][0] for s in starts.values()])
    b = spread([s["bare"][0] for s in starts.values()])
    print("start-up to first frame: gadget %.1f ms (%.1f-%.1f), bare %.1f ms (%.1f-%.1f)" % (*g, *b))
    g = spread([s["gadget"][1] for s in memory])
    b = spread([s["bare"][1] for s in memory])
    print("peak resident memory:    gadget %.0f kB (%.0f-%.0f), bare %.0f kB (%.0f-%.0f)" % (*g, *b))

    print()
    print("Goals (medians of the per-round ratios):")

    def goal(what, value, limit, against):
        print("  %-40s %5.2fx %s   goal <= %sx: %s" % (what, value, against, limit,
                                                        "met" if value <= float(limit) else "not met"))

    for phase in phases:
        if phase in ("fg1", "fg3", "fg5"):
            goal(names[phase], by_phase[phase], "0.75", "bare")
        if phase == "bg":
            goal(names[phase], by_phase[phase], "1.0", "bare at 100 ms")
    if free_to_fg1:
        goal(names["free"], median(free_to_fg1), "1.5", "the gadget at 1/1")
    if frame_ratio:
        goal("start-up to the first frame", median(frame_ratio), "1.0", "bare")
    if memory_ratio:
        goal("peak resident memory", median(memory_ratio), "1.0", "bare")
    # On a scaled display: against the bare program at the same scale, and
    # against the gadget's own cost at scale 1 in the same round.
    for phase in phases:
        base, scale = split_phase(phase)
        if scale == "1":
            continue
        goal(label(phase), by_phase[phase], "0.75", "bare at scale " + scale)
        own = [ratio(cpu[(r, ph)]["gadget"][0], cpu[(r, base)]["gadget"][0])
               for (r, ph) in cpu if ph == phase and (r, base) in cpu]
        if own:
            goal(label(phase), median(own), "1.5", "the gadget at scale 1")


if __name__ == "__main__":
    main(sys.argv)
