#!/usr/bin/python3
"""SysEx pacing and the cost of output, on the virtual destination.

    bench/pacing.py

For 3125 and 60000 bytes/s: a long SysEx (16 KiB and 256 KiB, about 5 s each) sent through the MIDI
service's output alone (bench_output) and, where the player is built, played from a generated file
through the player (bench_play). From the destination's log: the achieved rate against the set speed,
and the largest burst over the allowance, max over pieces of (bytes delivered by t) - speed x (t - t0)
with t0 the first piece, in pieces (the first piece alone is exactly one). Also the bytes delivered
against the bytes sent, the CPU the process used while pacing (it should sleep, not spin), and the
cost of handing over one short message.
"""

import json
import os
import sys

import common
import earlier_build

SIZES = {3125: 16 << 10, 60000: 256 << 10}

# How much more CPU than the earlier build's, paced in turn with it, ours may take at 60000 B/s and
# still count as no higher: getrusage counts in scheduler ticks of 4 ms, and a few pass either way.
SAME_CPU = 1.25
CPU_TURNS = 5  # plays of each build, in turn


def analyse(pieces, speed):
    """(achieved rate, largest burst over the allowance in pieces, piece size, bytes)."""
    sizes = [len(hexes.split()) for _, hexes in pieces]
    piece = max(sizes)
    t0 = pieces[0][0]
    delivered = 0
    worst = 0.0
    for (t, _), n in zip(pieces, sizes):
        delivered += n
        worst = max(worst, delivered - speed * (t - t0))
    span = pieces[-1][0] - t0
    rate = (delivered - sizes[0]) / span if span > 0 else float("inf")
    return rate, worst / piece, piece, delivered


def expected_output_sysex(size):
    data = bytearray(i & 0x7F for i in range(size))
    data[0], data[1], data[-1] = 0xF0, 0x7D, 0xF7
    return data


def joined(pieces):
    return bytes(int(b, 16) for _, hexes in pieces for b in hexes.split())


def bare_wakes(count, span):
    """CPU share of a loop that only sleeps and wakes count times over span seconds."""
    out, err, _, _, status = common.child_usage(
        [common.program("bench_output"), "wakes", str(count), "%.9f" % (span / count)])
    if status != 0:
        sys.exit("bench: bench_output failed: " + err)
    result = json.loads(out)
    return result["cpu"] / result["wall"]


def through_output(speed, program=None):
    log = os.path.join(common.WORK, "pacing-output-%d%s.log" % (speed, "-earlier" if program else ""))
    out, err, _, _, status = common.child_usage(
        [program or common.program("bench_output"), "sysex", str(speed), str(SIZES[speed])],
        env=common.virtual_env(log))
    if status != 0:
        sys.exit("bench: bench_output failed: " + err)
    result = json.loads(out)
    pieces, _ = common.read_log(log)
    complete = joined(pieces) == expected_output_sysex(SIZES[speed])
    return pieces, complete, result["cpu"] / result["wall"]


def through_player(speed, program=None):
    bench_play = program or os.path.join(common.WORK, "bench_play")
    if not os.access(bench_play, os.X_OK):
        return None
    path, summary = common.ensure_input("sysex-%d" % speed)
    log = os.path.join(common.WORK, "pacing-player-%d%s.log" % (speed, "-earlier" if program else ""))
    seconds = SIZES[speed] / speed + 1.0
    out, err, _, _, status = common.child_usage([bench_play, path, str(speed), "%.3f" % seconds],
                                                env=common.virtual_env(log))
    if status != 0:
        sys.exit("bench: bench_play failed: " + err)
    result = json.loads(out)
    pieces, _ = common.read_log(log)
    due = common.read_due(path)
    complete = joined(pieces) == bytes.fromhex(due[0][1].replace(" ", ""))
    # The process's CPU over the time the SysEx took (the idle second after it adds almost none).
    return pieces, complete, (result["user"] + result["system"]) / (pieces[-1][0] - pieces[0][0])


def send_cost(program=None):
    log = os.path.join(common.WORK, "send-cost.log")
    out, err, _, _, status = common.child_usage(
        [program or common.program("bench_output"), "send", "200000"],
        env=common.virtual_env(log))
    if status != 0:
        sys.exit("bench: bench_output failed: " + err)
    return json.loads(out)


def send_costs():
    """Ours and the earlier build's send costs, each the median of runs taken in turn: a p99 of
    a few microseconds moves with the machine's load from one minute to the next."""
    earlier = earlier_build.program("bench_output")
    ours, before = [], []
    for _ in range(CPU_TURNS):
        ours.append(send_cost())
        before.append(send_cost(earlier))
    return [{key: common.median([run[key] for run in runs]) for key in runs[0]
             if isinstance(runs[0][key], float)} for runs in (ours, before)]


def main():
    os.makedirs(common.WORK, exist_ok=True)
    rows = [["speed (B/s)", "path", "SysEx", "achieved ÷ set", "largest burst over allowance",
             "piece", "delivered ÷ sent", "CPU while pacing", "÷ bare wake-ups"]]
    goals = [["goal", "figure", ""]]
    for speed in SIZES:
        for name, run in (("output alone", through_output), ("player", through_player)):
            got = run(speed)
            if got is None:
                continue
            pieces, complete, cpu = got
            rate, burst, piece, delivered = analyse(pieces, speed)
            over_bare = cpu / bare_wakes(len(pieces), pieces[-1][0] - pieces[0][0])
            rows.append([str(speed), name, "%d KiB" % (SIZES[speed] >> 10), "%.4f" % (rate / speed),
                         "%.2f pieces" % burst, "%d B" % piece,
                         "%s (%d B)" % ("1.000" if complete else "%.3f" % (delivered / SIZES[speed]),
                                        delivered),
                         "%.2f%% of a core" % (cpu * 100),
                         "%.1f" % over_bare])
            goals.append(["%d B/s, %s: rate within 2%%, ≤ 1 piece over, every byte" % (speed, name),
                          "%+.2f%%, %.2f pieces, %s" % ((rate / speed - 1) * 100, burst,
                                                        "complete" if complete else "incomplete"),
                          common.goal(abs(rate / speed - 1) <= 0.02 and burst <= 1.0 + 1e-6
                                      and complete)])
            if speed == 60000:
                program = earlier_build.program("bench_output" if name == "output alone"
                                                else "bench_play")
                # A second's CPU is a few hundred wake-ups, which one play measures only to
                # within a third: the medians of plays taken in turn with it.
                ours, before = [cpu], []
                for turn in range(CPU_TURNS):
                    before.append(run(speed, program)[2])
                    if turn + 1 < CPU_TURNS:
                        ours.append(run(speed)[2])
                ours, before = common.median(ours), common.median(before)
                goals.append(["60000 B/s, %s: CPU no higher than %s's, the medians of %d plays "
                              "each in turn (within %.0f%%)" % (
                                  name, earlier_build.label(), CPU_TURNS, 100 * (SAME_CPU - 1)),
                              "%.2f%% against %.2f%% of a core (%.2f×)" % (
                                  ours * 100, before * 100, ours / before),
                              common.goal(ours <= SAME_CPU * before)])
            if name == "output alone":
                # A pacer that spins holds a whole core; one that sleeps costs its wake-ups.
                goals.append(["%d B/s: pacing sleeps, does not spin (CPU < 10%% of a core)"
                              % speed, "%.2f%%" % (cpu * 100), common.goal(cpu < 0.10)])
    cost, earlier = send_costs()
    cost_rows = [["one short message (3 bytes), virtual backend, median of %d runs" % CPU_TURNS,
                  "median", "99th pct", "mean"]]
    for label, figures in (("ours", cost), (earlier_build.label(), earlier)):
        cost_rows += [["%s: Send (on an idle output it delivers before it returns)" % label,
                       common.us(figures["send_median"]), common.us(figures["send_p99"]),
                       common.us(figures["send_mean"])],
                      ["%s: Send until delivered to the log (200000 in a row, then Drain)" % label,
                       "", "", common.us(figures["delivered_per_message"])]]
    goals.append(["one short message costs well under 10 µs (on this machine, in this run)",
                  "%s median hand-over, %s p99; %s a message delivered" % (
                      common.us(cost["send_median"]), common.us(cost["send_p99"]),
                      common.us(cost["delivered_per_message"])),
                  common.information(cost["send_p99"] < 10e-6 and
                                     cost["delivered_per_message"] < 10e-6)])
    goals.append(["one short message costs no more than in %s, the medians of %d runs each in "
                  "turn (p99 hand-over and delivered, within %.0f%%)" % (
                      earlier_build.label(), CPU_TURNS, 100 * (SAME_CPU - 1)),
                  "%s against %s p99 (%.2f×); %s against %s delivered (%.2f×)" % (
                      common.us(cost["send_p99"]), common.us(earlier["send_p99"]),
                      cost["send_p99"] / earlier["send_p99"],
                      common.us(cost["delivered_per_message"]),
                      common.us(earlier["delivered_per_message"]),
                      cost["delivered_per_message"] / earlier["delivered_per_message"]),
                  common.goal(cost["send_p99"] <= SAME_CPU * earlier["send_p99"] and
                              cost["delivered_per_message"] <=
                              SAME_CPU * earlier["delivered_per_message"])])
    common.save("pacing", "bench/pacing.py", [goals, rows, cost_rows],
                ["The send cost is the time per Send call in batches of 100 (per-call "
                 "distribution over 2000 batches), and the time from the first Send to the end of "
                 "Drain over the number of messages. CPU while pacing is user + system time of the "
                 "whole process over the time the SysEx took; bare wake-ups is the same over a "
                 "loop that only sleeps until absolute deadlines, as many times as there were "
                 "pieces, in the same span (what one wake-up costs on this machine)."])


if __name__ == "__main__":
    main()
