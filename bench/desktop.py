#!/usr/bin/python3
"""The desktop window: start-up to the window shown, and CPU with the window open.

    bench/desktop.py [RUNS]

Everything runs on an Xvfb server and a session bus of its own (tests/desktop/desktop_session.py).
Start-up: a copy of the bundle playing the sparse file is spawned; the clock is read just before the
spawn, and again when xdotool first finds its window mapped (polled without pause, a few
milliseconds a look) and when its first message is in the destination's log; then SIGTERM. The
same copy, headless, gives the first message without a window, side by side in the same run.
CPU: the same copy plays the whole sparse file (a note a second for a minute) four times at once,
each to its own destination: with the window (GTK's default renderer, which is OpenGL in software
on Xvfb), with the window drawn by GTK's cairo renderer, with the window but GTK's accessibility
off (no AT-SPI), and headless. User + system time of each
over the time it ran, from wait4, and over the middle of the song alone (start-up and the end left
out), from /proc. Every message must arrive, in order, and every run must exit with 0.
"""

import os
import signal
import subprocess
import sys
import time

import bundle
import common
from startup import first_message_time

sys.path.insert(0, os.path.join(common.ROOT, "tests", "desktop"))
import desktop_session  # noqa: E402

TITLE = "Quillplay"


def desktop_env(desktop, log):
    env = {k.encode(): v.encode() for k, v in common.virtual_env(log).items()}
    env[b"TERM"] = b"dumb"
    return {k.decode(): v.decode() for k, v in desktop.environment(env).items()}


def headless_env(log):
    env = common.virtual_env(log)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["TERM"] = "dumb"
    return env


def spawn(exe, env):
    devnull = os.open(os.devnull, os.O_RDWR)
    pid = os.posix_spawn(exe, [exe], env, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
        (os.POSIX_SPAWN_DUP2, devnull, 2)], setsid=True)
    os.close(devnull)
    return pid


def window_shown(desktop, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if desktop.visible_windows(TITLE):
            return time.monotonic()
    return None


def end(pid):
    try:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    except (ChildProcessError, ProcessLookupError):
        pass


def startup_runs(desktop, exe, runs):
    shown, first, headless = [], [], []
    log = os.path.join(common.WORK, "desktop-startup.log")
    for _ in range(runs):
        for path in (log,):
            if os.path.exists(path):
                os.remove(path)
        start = time.monotonic()
        pid = spawn(exe, desktop_env(desktop, log))
        at = window_shown(desktop)
        message = first_message_time(log, pid)
        end(pid)
        if at is not None and message is not None:
            shown.append(at - start)
            first.append(message - start)
        os.remove(log)
        start = time.monotonic()
        pid = spawn(exe, headless_env(log))
        message = first_message_time(log, pid)
        end(pid)
        if message is not None:
            headless.append(message - start)
    return shown, first, headless


def cpu_seconds(pid):
    """User + system time of a running process so far, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


STEADY_FROM, STEADY_TO = 5.0, 55.0  # seconds into the sparse file: start-up and the end left out


def cpu_side_by_side(desktop, exe, due):
    kinds = (("desktop window open", "window", {}),
             ("desktop window open, GSK_RENDERER=cairo", "cairo", {"GSK_RENDERER": "cairo"}),
             ("desktop window open, GTK_A11Y=none", "no-a11y", {"GTK_A11Y": "none"}),
             ("headless", "none", {}))
    procs = []
    for name, tag, extra in kinds:
        log = os.path.join(common.WORK, "desktop-cpu-%s.log" % tag)
        env = headless_env(log) if tag == "none" else desktop_env(desktop, log)
        env.update(extra)
        proc = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append((name, log, time.monotonic(), proc))
    first = procs[0][2]
    time.sleep(max(0.0, first + STEADY_FROM - time.monotonic()))
    early = [cpu_seconds(proc.pid) for _, _, _, proc in procs]
    time.sleep(max(0.0, first + STEADY_TO - time.monotonic()))
    late = [cpu_seconds(proc.pid) for _, _, _, proc in procs]
    rows = []
    for (name, log, start, proc), before, after in zip(procs, early, late):
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        got, _ = common.read_log(log)
        same = len(got) == len(due) and all(g[1] == d[1] for g, d in zip(got, due))
        rows.append({"name": name, "wall": wall, "usage": usage,
                     "share": (usage.ru_utime + usage.ru_stime) / wall,
                     "steady": (after - before) / (STEADY_TO - STEADY_FROM), "same": same,
                     "messages": len(got), "status": os.waitstatus_to_exitcode(status)})
    return rows


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    exe, path = bundle.bundle_with("sparse")
    due = common.read_due(path)
    desktop = desktop_session.Desktop()
    try:
        shown, first, headless = startup_runs(desktop, exe, runs)
        cpu = cpu_side_by_side(desktop, exe, due)
    finally:
        desktop.close()
    window = cpu[0]
    fine = all(row["same"] and row["status"] == 0 for row in cpu)
    goals = [["goal", "figure", ""],
             ["CPU < 2% of one core with the window open, sparse file",
              "%.3f%%" % (window["share"] * 100), common.goal(window["share"] < 0.02 and fine)]]
    start_rows = [["from spawn to", "runs", "median", "90th pct", "min", "max"]]
    for name, values in (("the window shown (desktop)", shown),
                         ("the first message (desktop)", first),
                         ("the first message (headless, same copy)", headless)):
        start_rows.append([name, str(len(values)), ms(common.median(values)),
                           ms(common.percentile(values, 90)), ms(min(values)), ms(max(values))])
    cpu_rows = [["sparse file played, side by side", "ran", "user", "system", "CPU ÷ time ran",
                 "from %d s to %d s" % (STEADY_FROM, STEADY_TO), "messages", "exit status"]]
    for row in cpu:
        cpu_rows.append([row["name"], "%.1f s" % row["wall"], "%.3f s" % row["usage"].ru_utime,
                         "%.3f s" % row["usage"].ru_stime, "%.3f%% of a core" % (row["share"] * 100),
                         "%.3f%%" % (row["steady"] * 100),
                         "%d of %d%s" % (row["messages"], len(due),
                                         "" if row["same"] else ", bytes or order differ"),
                         str(row["status"])])
    common.save("desktop", "bench/desktop.py", [goals, start_rows, cpu_rows])


if __name__ == "__main__":
    main()
