#!/usr/bin/python3
"""CPU while playing a sparse file: user + system time of the real bundle per second it ran.

    bench/cpu.py

A copy of the bundle plays the sparse file (a note a second for a minute, then the two-beat tail)
to a virtual destination, headless, to its own end; the child's resource usage comes from wait4.
Its start-up (loading, the first draw) is included, so the figure is an upper bound. Every
message must arrive with its bytes, in order, and the exit status must be 0.
"""

import os
import subprocess

import bundle
import common
import earlier_build

# How much more CPU than the earlier build's bundle, playing the same file at the same time, ours
# may take and still count as no higher: a minute's CPU is a few dozen scheduler ticks of 4 ms.
SAME_CPU = 1.25


def play(exe, log):
    """Starts a bundle playing to its own log; returns its process."""
    return subprocess.Popen([exe], env=common.virtual_env(log), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def main():
    exe, path = bundle.bundle_with("sparse")
    before_exe, _ = bundle.bundle_with("sparse", earlier_build.bundle(), "sparse-earlier")
    log = os.path.join(common.WORK, "cpu-sparse.log")
    before_log = os.path.join(common.WORK, "cpu-sparse-earlier.log")
    # Side by side, so that both meet the same load; each a process of its own.
    before = play(before_exe, before_log)
    _, err, wall, usage, status = common.child_usage([exe], env=common.virtual_env(log))
    _, before_status, before_usage = os.wait4(before.pid, 0)
    before.returncode = os.waitstatus_to_exitcode(before_status)
    before_share = (before_usage.ru_utime + before_usage.ru_stime) / wall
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
             ["CPU < 1% of one core while playing a sparse file (on this machine, in this run)",
              "%.3f%%" % (share * 100), common.information(share < 0.01)],
             ["CPU no higher than %s's, playing beside it (within %.0f%%), every message, exit 0"
              % (earlier_build.label(), 100 * (SAME_CPU - 1)),
              "%.3f%% against %.3f%%" % (share * 100, before_share * 100),
              common.goal(share <= SAME_CPU * before_share and same and status == 0)]]
    notes = [] if status == 0 else ["The bundle exited with %d: %s" % (status, err.strip())]
    common.save("cpu", "bench/cpu.py", [goals, rows], notes)


if __name__ == "__main__":
    main()
