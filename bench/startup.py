#!/usr/bin/python3
"""Start-up of the real bundle: from exec to the first message in the destination's log.

    bench/startup.py [RUNS]

A copy of the bundle plays the sparse file, whose first note is due at once, to a virtual
destination, headless (no terminal). The clock is read just before posix_spawn; the first log line's
time ends the measure; then the program is asked to quit (SIGTERM, the user quitting). The baseline
is the same spawn of /bin/true to its exit: the cost of starting any process here.
"""

import os
import signal
import sys
import time

import bundle
import common
import earlier_build


# How much slower than the earlier build's the median start may be and still count as no slower.
SAME_START = 1.10


def first_message_time(log, child, limit=5.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with open(log) as f:
                for line in f:
                    if line[:1].isdigit():
                        return float(line.split(" ", 1)[0])
        except FileNotFoundError:
            pass
        if child_exited(child):
            return None
        time.sleep(0.0005)
    return None


def child_exited(pid):
    done, _ = os.waitpid(pid, os.WNOHANG)
    return done != 0


def one_run(exe, log):
    if os.path.exists(log):
        os.remove(log)
    env = common.virtual_env(log)
    devnull = os.open(os.devnull, os.O_RDWR)
    start = time.monotonic()
    pid = os.posix_spawn(exe, [exe], env, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
        (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.close(devnull)
    first = first_message_time(log, pid)
    try:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    return None if first is None else first - start


def bare_start(runs):
    walls = []
    for _ in range(runs):
        _, _, wall, _, _ = common.child_usage(["/bin/true"])
        walls.append(wall)
    return walls


def main(argv):
    runs = int(argv[1]) if len(argv) > 1 else 30
    exe, _ = bundle.bundle_with("sparse")
    before_exe, _ = bundle.bundle_with("sparse", earlier_build.bundle(), "sparse-earlier")
    log = os.path.join(common.WORK, "startup.log")
    one_run(exe, log)  # warm the page cache
    one_run(before_exe, log)
    times, before = [], []
    for _ in range(runs):  # in turn, so that both meet the same load
        times.append(one_run(exe, log))
        before.append(one_run(before_exe, log))
    failed = times.count(None)
    times = [t for t in times if t is not None]
    before = [t for t in before if t is not None]
    if not times or not before:
        sys.exit("bench: a bundle sent nothing in %d runs" % runs)
    bare = bare_start(runs)
    med = common.median(times)
    rows = [["from exec to", "runs", "median", "90th pct", "min", "max", "÷ bare process start"],
            ["the first message in the log (bundle, sparse file)", "%d%s" % (
                len(times), ", %d sent nothing" % failed if failed else ""), common.us(med),
             common.us(common.percentile(times, 90)), common.us(min(times)),
             common.us(max(times)), "%.1f" % (med / common.median(bare))],
            ["the first message, %s" % earlier_build.label(), str(len(before)),
             common.us(common.median(before)), common.us(common.percentile(before, 90)),
             common.us(min(before)), common.us(max(before)),
             "%.1f" % (common.median(before) / common.median(bare))],
            ["the exit of /bin/true (bare process start)", str(runs), common.us(common.median(bare)),
             common.us(common.percentile(bare, 90)), common.us(min(bare)), common.us(max(bare)),
             "1.0"]]
    goals = [["goal", "figure", ""],
             ["start-up < 20 ms (median; on this machine, in this run)", common.us(med),
              common.information(med < 20e-3)],
             ["start-up no slower than %s's, started in turn with it (median, within %.0f%%)" % (
                 earlier_build.label(), 100 * (SAME_START - 1)),
              "%s against %s" % (common.us(med), common.us(common.median(before))),
              common.goal(not failed and med <= SAME_START * common.median(before))]]
    common.save("startup", "bench/startup.py", [goals, rows])


if __name__ == "__main__":
    main(sys.argv)
