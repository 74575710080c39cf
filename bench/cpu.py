#!/usr/bin/python3
"""CPU while playing a sparse file: user + system time of the real bundle per second it ran.

    bench/cpu.py

A copy of the bundle plays the sparse file (a note a second for a minute, then the two-beat tail)
to a virtual destination, headless, to its own end; the child's resource usage comes from wait4.
Its start-up (loading, the first draw) is included, so the figure is an upper bound. Every
message must arrive with its bytes, in order, and the exit status must be 0.
"""

import os

import bundle
import common

# As published before the output sent from the caller's thread (run of 2026-12-31 06:54 UTC).
CPU_BEFORE = 0.00120


def main():
    exe, path = bundle.bundle_with("sparse")
    log = os.path.join(common.WORK, "cpu-sparse.log")
    _, err, wall, usage, status = common.child_usage([exe], env=common.virtual_env(log))
    due = common.read_due(path)
    got, _ = common.read_log(log)
    same = len(got) == len(due) and all(g[1] == d[1] for g, d in zip(got, due))
    cpu = usage.ru_utime + usage.ru_stime
    share = cpu / wall
    rows = [["bundle playing the sparse file", "ran", "user", "system", "CPU ÷ time ran",
             "messages", "exit status"],
            [os.path.basename(path), "%.1f s" % wall, "%.3f s" % usage.ru_utime,
             "%.3f s" % usage.ru_stime, "%.3f%% of a core" % (share * 100),
             "%d of %d%s" % (len(got), len(due), "" if same else ", bytes or order differ"),
             str(status)]]
    goals = [["goal", "figure", ""],
             ["CPU < 1% of one core while playing a sparse file", "%.3f%%" % (share * 100),
              common.goal(share < 0.01 and same and status == 0)],
             ["CPU no higher than before (%.3f%% of a core)" % (CPU_BEFORE * 100),
              "%.3f%%" % (share * 100), common.goal(share <= CPU_BEFORE)]]
    notes = [] if status == 0 else ["The bundle exited with %d: %s" % (status, err.strip())]
    common.save("cpu", "bench/cpu.py", [goals, rows], notes)


if __name__ == "__main__":
    main()
