#!/usr/bin/python3
"""Delivery timing on the virtual destination: how late each message arrives against its due time.

    bench/timing.py

Plays the dense file (10,000 messages a second) and the sparse one (a note a second) through the
real player (bench_play, which links the sequencing and MIDI services) to a virtual destination,
idle and with every core busy (stress-ng --cpu $(nproc)). The driver records the monotonic clock
just before MusicPlayerStart; a message's lateness is its time in the log minus (that start plus
its due time from the generator's list, computed without our reader). Every message must arrive,
with its bytes, in order. Growth: the first tenth of the file against the last tenth.
"""

import json
import os
import signal
import subprocess
import sys

import common
import earlier_build

FILES = ("dense", "sparse")

# How much later than the earlier build's, played in the same run under the same load, the dense
# file's median and 99th percentile may be and still count as no worse (a few wake-ups' noise).
SAME_TIMING = 1.25

# Short plays whose first message is timed, for the cost of a start.
STARTS = 9

# Plays of the dense file by each build, in turn, for the comparison with the earlier build: the
# 99th percentile of one play under load moved by a third from one play to the next.
COMPARED_PLAYS = 3


def play(kind, label, program=None):
    path, summary = common.ensure_input(kind)
    due = common.read_due(path)
    log = os.path.join(common.WORK, "timing-%s-%s.log" % (kind, label))
    out, err, _, _, status = common.child_usage(
        [program or common.program("bench_play"), path, "60000", "%.3f" % (due[-1][0] + 0.5)],
        env=common.virtual_env(log))
    if status != 0:
        sys.exit("bench: bench_play failed: " + err)
    start = json.loads(out)["start"]
    got, _ = common.read_log(log)
    # Past the file's messages only the note-offs of a stop may follow.
    extra = got[len(due):]
    same = (len(got) >= len(due) and all(g[1] == d[1] for g, d in zip(got, due))
            and all(is_note_off(m) for _, m in extra))
    late = [g[0] - (start + d[0]) for g, d in zip(got, due)]
    return late, same, min(len(got), len(due)), len(due)


def first_messages(kind, label, count=STARTS):
    """How late the first message is in each of `count` short plays of the file: one start is one
    sample, which a busy machine's scheduler alone can make late by a wake-up."""
    path, _ = common.ensure_input(kind)
    due = common.read_due(path)
    log = os.path.join(common.WORK, "timing-first-%s-%s.log" % (kind, label))
    late = []
    for _ in range(count):
        out, err, _, _, status = common.child_usage(
            [common.program("bench_play"), path, "60000", "0.100"], env=common.virtual_env(log))
        if status != 0:
            sys.exit("bench: bench_play failed: " + err)
        got, _ = common.read_log(log)
        if got and got[0][1] == due[0][1]:
            late.append(got[0][0] - (json.loads(out)["start"] + due[0][0]))
    return late


def is_note_off(message):
    data = bytes.fromhex(message.replace(" ", ""))
    return len(data) == 3 and (data[0] & 0xF0 == 0x80 or (data[0] & 0xF0 == 0x90 and data[2] == 0))


def spaced(interval, count, label):
    """How late the output alone delivers a message sent at each deadline (bench_output): the
    wake-up plus the hand-over to the output's own thread."""
    log = os.path.join(common.WORK, "timing-spaced-%s.log" % label)
    out, err, _, _, status = common.child_usage(
        [common.program("bench_output"), "spaced", str(count), str(interval)],
        env=common.virtual_env(log))
    if status != 0:
        sys.exit("bench: bench_output failed: " + err)
    result = json.loads(out)
    got, _ = common.read_log(log)
    late = [t - (result["start"] + interval * (i + 1)) for i, (t, _) in enumerate(got)]
    return {"wakes": len(late), "real_time": result["real_time"],
            "late_median": common.median(late), "late_p99": common.percentile(late, 99),
            "late_max": max(late)}


def bare(interval, count):
    """How late a bare thread wakes from absolute sleeps on the same schedule (bench_output)."""
    out, err, _, _, status = common.child_usage(
        [common.program("bench_output"), "wakes", str(count), str(interval)])
    if status != 0:
        sys.exit("bench: bench_output failed: " + err)
    return json.loads(out)


def stats(late):
    return (common.median(late), common.percentile(late, 99), max(late), min(late))


def busy():
    """stress-ng on every core, in a session of its own so that its workers stop with it."""
    child = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", "900",
                              "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    return child


def stop(child):
    os.killpg(child.pid, signal.SIGTERM)
    child.wait()


def main():
    os.makedirs(common.WORK, exist_ok=True)
    rows = [["file", "machine", "messages delivered", "first message", "median", "99th pct", "max",
             "min",
             "first tenth median / p99", "last tenth median / p99", "median ÷ bare thread's"]]
    bare_rows = [["baseline: absolute sleeps on the same spacing", "machine",
                  "wakes", "median", "99th pct", "max"]]
    goals = [["goal", "figure", ""]]
    for label in ("idle", "loaded"):
        load = busy() if label == "loaded" else None
        try:
            results = {kind: play(kind, label) for kind in FILES}
            firsts = {kind: first_messages(kind, label) for kind in FILES}
            # Ours, then the earlier build, in turn; our first play is the one in the tables.
            compared = {"ours": [results["dense"]], "before": []}
            for n in range(COMPARED_PLAYS):
                if n > 0:
                    compared["ours"].append(play("dense", "%s-%d" % (label, n)))
                compared["before"].append(play("dense", "%s-earlier-%d" % (label, n),
                                               earlier_build.program("bench_play")))
            # The same spacing as the files: every 100 µs, and every half second.
            baseline = {"dense": bare(100e-6, 20000), "sparse": bare(0.5, 40),
                        "handover": spaced(0.5, 40, label)}
        finally:
            if load:
                stop(load)
        for kind, (late, same, got, wanted) in results.items():
            med, p99, worst, least = stats(late)
            tenth = max(1, len(late) // 10)
            first, last = stats(late[:tenth]), stats(late[-tenth:])
            rows.append([kind, label if label == "idle" else "every core busy (%d)" % os.cpu_count(),
                         "%d of %d%s" % (got, wanted, "" if same else ", bytes or order differ"),
                         common.us(late[0]), common.us(med), common.us(p99), common.us(worst), common.us(least),
                         "%s / %s" % (common.us(first[0]), common.us(first[1])),
                         "%s / %s" % (common.us(last[0]), common.us(last[1])),
                         "%.1f" % (med / baseline[kind]["late_median"])])
            b = baseline[kind]
            bare_rows.append(["every %s (%d)" % ("100 µs" if kind == "dense" else "0.5 s",
                                                 b["wakes"]),
                              "%s%s" % (label, "" if b["real_time"] else ", no real-time"),
                              str(b["wakes"]), common.us(b["late_median"]),
                              common.us(b["late_p99"]), common.us(b["late_max"])])
            bound = 500e-6 if label == "idle" else 2e-3
            goals.append(["%s, %s: every message, in order" % (kind, label),
                          "%d of %d" % (got, wanted), common.goal(same)])
            if label == "idle":
                goals.append(["%s, idle: median < 50 µs (on this machine, in this run)" % kind,
                              common.us(med), common.information(med < 50e-6)])
            goals.append(["%s, %s: 99th percentile < %s (on this machine, in this run)"
                          % (kind, label, common.us(bound)),
                          common.us(p99), common.information(p99 < bound)])
            starts = firsts[kind]
            first_median = common.median(starts) if len(starts) == STARTS else float("inf")
            goals.append(["%s, %s: first message ≤ 3× the median (the median of %d starts)"
                          % (kind, label, STARTS),
                          "%s, %.1f× (%d starts of %d timed; latest %s; this play's %s)"
                          % (common.us(first_median), first_median / med, len(starts), STARTS,
                             common.us(max(starts)) if starts else "—", common.us(late[0])),
                          common.goal(first_median <= 3 * med)])
            b = baseline[kind]
            if kind == "sparse" and label == "idle":
                goals.append(["sparse, idle: median ≤ 1.2× the bare thread's, same run",
                              "%s against %s (%.2f×)" % (common.us(med), common.us(b["late_median"]),
                                                         med / b["late_median"]),
                              common.goal(med <= 1.2 * b["late_median"])])
                goals.append(["sparse, idle: 99th percentile ≤ 1.5× the bare thread's, same run",
                              "%s against %s (%.2f×)" % (common.us(p99), common.us(b["late_p99"]),
                                                         p99 / b["late_p99"]),
                              common.goal(p99 <= 1.5 * b["late_p99"])])
            if kind == "dense":
                # (median, 99th percentile) of each play, each build's in the order played.
                figures = {build: [stats(p[0])[:2] for p in plays]
                           for build, plays in compared.items()}
                now_median, now_p99, was_median, was_p99 = (
                    common.median([f[i] for f in figures[build]])
                    for build in ("ours", "before") for i in (0, 1))
                per_play = "; ".join(
                    "%s %s" % (build, ", ".join("%s/%s" % (common.us(m), common.us(p))
                                                for m, p in figures[build]))
                    for build in ("ours", "before"))
                goals.append(["dense, %s: median and 99th percentile no worse than %s's, the "
                              "medians of %d plays of each in turn (within %.0f%%)"
                              % (label, earlier_build.label(), COMPARED_PLAYS,
                                 100 * (SAME_TIMING - 1)),
                              "%s, %s against %s, %s (each play's median/p99: %s)"
                              % (common.us(now_median), common.us(now_p99),
                                 common.us(was_median), common.us(was_p99), per_play),
                              common.goal(all(p[1] for p in compared["before"]) and
                                          all(p[1] for p in compared["ours"]) and
                                          now_median <= SAME_TIMING * was_median and
                                          now_p99 <= SAME_TIMING * was_p99)])
                # Growth: a drift of half the median's goal over the file counts as growing.
                grown = last[0] - first[0]
                goals.append(["dense, %s: no growth (last tenth's median − first tenth's < 25 µs)"
                              % label, common.us(grown), common.goal(grown < 25e-6)])
        b = baseline["handover"]
        floor = baseline["sparse"]["late_median"]
        goals.append(["the output alone at each 0.5 s deadline, %s: median ≤ 1.2× the bare "
                      "thread's" % label, "%s against %s (%.2f×)" % (
                          common.us(b["late_median"]), common.us(floor), b["late_median"] / floor),
                      common.goal(b["late_median"] <= 1.2 * floor)])
        bare_rows.append(["the output alone, a message sent at each 0.5 s deadline",
                          "%s%s" % (label, "" if b["real_time"] else ", no real-time"),
                          str(b["wakes"]), common.us(b["late_median"]), common.us(b["late_p99"]),
                          common.us(b["late_max"])])
    _, dense = common.ensure_input("dense")
    _, sparse = common.ensure_input("sparse")
    common.save("timing", "bench/timing.py", [goals, rows, bare_rows], [
        "Dense: %d messages over %.0f s, one every 100 µs (notes with running status, a "
        "controller every hundredth); sparse: %d messages, a note a second held for half a "
        "second. The first message's goal is on %d short plays of each file in turn, under the "
        "same load, each a process of its own: a single start is one sample. Lateness = log time − (time just before MusicPlayerStart + due time); negative "
        "means early. The bare thread sleeps until absolute deadlines with the scheduling the "
        "player asks for (SCHED_FIFO where allowed) and does nothing else: what this machine "
        "gives any thread." % (dense["messages"], dense["seconds"], sparse["messages"], STARTS)])


if __name__ == "__main__":
    main()
