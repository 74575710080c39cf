#!/usr/bin/python3
"""The desktop window: start-up to the window shown, and CPU with the window open.

    bench/desktop.py [RUNS] [--baseline BUNDLE]

Everything runs on an Xvfb server and a session bus of its own (tests/desktop/desktop_session.py).
Start-up: a copy of the bundle playing the sparse file is spawned; the clock is read just before the
spawn, and again when xdotool first finds its window mapped (polled without pause, a few
milliseconds a look) and when its first message is in the destination's log; then SIGTERM. The
same copy, headless, gives the first message without a window, side by side in the same run.
CPU: copies of the bundle play the whole sparse file (a note a second for a minute) all at once,
each to its own destination: with the window as the program chooses to draw it, with the window
forced onto GTK's OpenGL renderer (OpenGL in software on Xvfb) and onto its cairo renderer, in a
terminal (a pseudo-terminal whose output is read as it comes), and headless. The earlier build
(bench/earlier_build.py), or with --baseline another build's Quillplay.app, plays beside them with
the window, on the terminal and headless, so that before and after are measured in the same run. For each: user + system time
over the time it ran, from wait4, and over the middle of the song alone (start-up and the end left
out), from /proc, with the main thread's wake-ups a second (its context switches) over the same
middle. Every message must arrive, in order, and every run must exit with 0.
"""

import fcntl
import os
import pty
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

import bundle
import common
import earlier_build
from startup import first_message_time

sys.path.insert(0, os.path.join(common.ROOT, "tests", "desktop"))
import desktop_session  # noqa: E402

TITLE = "Quillplay"
SAME_CPU = 1.25  # getrusage counts in 4 ms ticks, a few of them in the steady part of a play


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


def wakeups(pid):
    """Context switches of the process's main thread so far: each one a wake-up or a preemption."""
    count = 0
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
    return count


STEADY_FROM, STEADY_TO = 5.0, 55.0  # seconds into the sparse file: start-up and the end left out


class Terminal:
    """A pseudo-terminal as the controlling terminal of one run, its output read as it comes."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                if not os.read(self.master, 65536):
                    return
            except OSError:
                return

    def popen(self, exe, env):
        return subprocess.Popen([exe], env=env, stdin=self.slave, stdout=self.slave,
                                stderr=self.slave, start_new_session=True,
                                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def close(self):
        os.close(self.slave)
        os.close(self.master)


def terminal_env(log):
    env = headless_env(log)
    env["TERM"] = "xterm"
    return env


def cpu_side_by_side(desktop, runs_of):
    """runs_of: (name, executable, how: window, terminal or headless, extra environment)."""
    procs, terminals = [], []
    for index, (name, exe, how, extra) in enumerate(runs_of):
        log = os.path.join(common.WORK, "desktop-cpu-%d.log" % index)
        if how == "window":
            env = desktop_env(desktop, log)
        else:
            env = terminal_env(log) if how == "terminal" else headless_env(log)
        env.update(extra)
        if how == "terminal":
            terminals.append(Terminal())
            proc = terminals[-1].popen(exe, env)
        else:
            proc = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append((name, log, time.monotonic(), proc))
    first = procs[0][2]
    time.sleep(max(0.0, first + STEADY_FROM - time.monotonic()))
    early = [(cpu_seconds(proc.pid), wakeups(proc.pid)) for _, _, _, proc in procs]
    time.sleep(max(0.0, first + STEADY_TO - time.monotonic()))
    late = [(cpu_seconds(proc.pid), wakeups(proc.pid)) for _, _, _, proc in procs]
    rows = []
    for (name, log, start, proc), before, after in zip(procs, early, late):
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        rows.append({"name": name, "log": log, "wall": wall, "usage": usage,
                     "share": (usage.ru_utime + usage.ru_stime) / wall,
                     "steady": (after[0] - before[0]) / (STEADY_TO - STEADY_FROM),
                     "wakeups": (after[1] - before[1]) / (STEADY_TO - STEADY_FROM),
                     "status": os.waitstatus_to_exitcode(status)})
    for terminal in terminals:
        terminal.close()
    return rows


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def main():
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        at = args.index("--baseline")
        baseline = args[at + 1]
        del args[at:at + 2]
    runs = int(args[0]) if args else 15
    exe, path = bundle.bundle_with("sparse")
    due = common.read_due(path)
    kinds = [("window (this build, its renderer)", exe, "window", {}),
             ("window, GSK_RENDERER=gl (software OpenGL)", exe, "window", {"GSK_RENDERER": "gl"}),
             ("window, GSK_RENDERER=cairo", exe, "window", {"GSK_RENDERER": "cairo"}),
             ("terminal (this build)", exe, "terminal", {}),
             ("headless (this build)", exe, "headless", {})]
    label = "baseline build" if baseline is not None else earlier_build.label()
    old, _ = bundle.bundle_with("sparse", built=baseline or earlier_build.bundle(),
                                name="sparse-earlier")
    kinds += [("window (%s)" % label, old, "window", {}),
              ("terminal (%s)" % label, old, "terminal", {}),
              ("headless (%s)" % label, old, "headless", {})]
    desktop = desktop_session.Desktop()
    try:
        shown, first, headless = startup_runs(desktop, exe, runs)
        cpu = cpu_side_by_side(desktop, kinds)
    finally:
        desktop.close()
    for row in cpu:
        got, _ = common.read_log(row["log"])
        row["messages"] = len(got)
        row["same"] = len(got) == len(due) and all(g[1] == d[1] for g, d in zip(got, due))
    window, terminal, earlier_window = cpu[0], cpu[3], cpu[5]
    fine = all(row["same"] and row["status"] == 0 for row in cpu)
    goals = [["goal", "figure", ""],
             ["CPU at most 0.5% of one core with the window open, sparse file (middle of the song; "
              "on this machine, in this run)",
              "%.3f%% (terminal %.3f%%)" % (window["steady"] * 100, terminal["steady"] * 100),
              common.information(window["steady"] <= 0.005)],
             ["CPU with the window open no higher than %s's, played beside it (within %.0f%%), "
              "every player with every message and exit 0" % (label, 100 * (SAME_CPU - 1)),
              "%.3f%% against %.3f%%" % (window["steady"] * 100, earlier_window["steady"] * 100),
              common.goal(window["steady"] <= SAME_CPU * earlier_window["steady"] and fine)]]
    start_rows = [["from spawn to", "runs", "median", "90th pct", "min", "max"]]
    for name, values in (("the window shown (desktop)", shown),
                         ("the first message (desktop)", first),
                         ("the first message (headless, same copy)", headless)):
        start_rows.append([name, str(len(values)), ms(common.median(values)),
                           ms(common.percentile(values, 90)), ms(min(values)), ms(max(values))])
    cpu_rows = [["sparse file played, side by side", "ran", "user", "system", "CPU ÷ time ran",
                 "from %d s to %d s" % (STEADY_FROM, STEADY_TO), "main-thread wake-ups a second",
                 "messages", "exit status"]]
    for row in cpu:
        cpu_rows.append([row["name"], "%.1f s" % row["wall"], "%.3f s" % row["usage"].ru_utime,
                         "%.3f s" % row["usage"].ru_stime, "%.3f%% of a core" % (row["share"] * 100),
                         "%.3f%%" % (row["steady"] * 100), "%.1f" % row["wakeups"],
                         "%d of %d%s" % (row["messages"], len(due),
                                         "" if row["same"] else ", bytes or order differ"),
                         str(row["status"])])
    common.save("desktop", "bench/desktop.py", [goals, start_rows, cpu_rows])


if __name__ == "__main__":
    main()
