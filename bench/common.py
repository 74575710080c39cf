"""What every benchmark script shares: paths, inputs, child processes with their resource use,
statistics, and the results file that run-all.sh turns into the tables of README.md."""

import json
import os
import platform
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
BUILD = os.environ.get("QUILLPLAY_BUILD", os.path.join(ROOT, "build", "default"))
WORK = os.path.join(BUILD, "bench")
INPUTS = os.path.join(WORK, "inputs")
RESULTS = os.path.join(WORK, "results")
CORPUS = os.path.join(ROOT, "tests", "corpus", "test-midi-files")
PYTHON = "/usr/bin/python3"  # Debian's, where python3-mido lives
BUNDLE = os.path.join(BUILD, "Quillplay.app")
DESTINATION = "Quillmarsh Bench"


def program(name):
    """A built bench program or tool, or exit with what to build."""
    for path in (os.path.join(WORK, name), os.path.join(BUILD, "tools", name, name)):
        if os.access(path, os.X_OK):
            return path
    sys.exit("bench: %s is not built; run: cmake --build --preset default" % name)


def ensure_input(kind):
    """The generated file of this kind (see gen_smf.py), made again when the generator or the
    writer it uses changed. Returns (path, summary dict)."""
    os.makedirs(INPUTS, exist_ok=True)
    path = os.path.join(INPUTS, kind + ".mid")
    summary = path + ".summary"
    generator = os.path.join(BENCH, "gen_smf.py")
    writer = os.path.join(ROOT, "tests", "support", "smfwrite.py")
    newest = max(os.path.getmtime(generator), os.path.getmtime(writer))
    if not os.path.exists(summary) or os.path.getmtime(summary) < newest:
        out = subprocess.run([PYTHON, generator, kind, path], check=True, capture_output=True,
                             text=True).stdout
        with open(summary, "w") as f:
            f.write(out)
    words = open(summary).read().split()
    return path, {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}


def read_due(path):
    """The generator's list of (seconds, hex) for a single-track file."""
    due = []
    with open(path + ".due") as f:
        for line in f:
            when, message = line.rstrip("\n").split(" ", 1)
            due.append((float(when), message))
    return due


def read_log(path):
    """A virtual destination's log: (T, hex) per message or SysEx piece, and the comment lines."""
    messages, comments = [], []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                comments.append(line)
            elif line:
                when, message = line.split(" ", 1)
                messages.append((float(when), message))
    return messages, comments


def virtual_env(log):
    env = dict(os.environ)
    env["QUILLPLAY_MIDI_BACKEND"] = "virtual"
    env["QUILLPLAY_VIRTUAL_DESTINATIONS"] = "%s=%s" % (DESTINATION, log)
    return env


def child_usage(argv, env=None, stdin=subprocess.DEVNULL):
    """Runs a child to its end; returns (stdout, stderr, wall seconds, rusage, exit status)."""
    read_out, write_out = os.pipe()
    read_err, write_err = os.pipe()
    start = time.monotonic()
    pid = os.posix_spawnp(argv[0], argv, env if env is not None else os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, write_out, 1),
                                       (os.POSIX_SPAWN_DUP2, write_err, 2),
                                       (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)])
    os.close(write_out)
    os.close(write_err)
    out = _drain(read_out, read_err)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    return out[0], out[1], wall, usage, os.waitstatus_to_exitcode(status)


def _drain(*fds):
    import selectors
    chunks = {fd: [] for fd in fds}
    sel = selectors.DefaultSelector()
    for fd in fds:
        sel.register(fd, selectors.EVENT_READ)
    open_fds = set(fds)
    while open_fds:
        for key, _ in sel.select():
            data = os.read(key.fd, 65536)
            if data:
                chunks[key.fd].append(data)
            else:
                sel.unregister(key.fd)
                os.close(key.fd)
                open_fds.discard(key.fd)
    return [b"".join(chunks[fd]).decode(errors="replace") for fd in fds]


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def median(values):
    return statistics.median(values) if values else float("nan")


def machine():
    model = "unknown"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


def save(name, command, tables, notes=()):
    """Writes results/NAME.json: the command that reproduces it, the machine, its tables (each a list
    of rows of cells, the first row the header) and notes; and prints them."""
    os.makedirs(RESULTS, exist_ok=True)
    result = {"name": name, "command": command, "machine": machine(), "tables": tables,
              "notes": list(notes)}
    with open(os.path.join(RESULTS, name + ".json"), "w") as f:
        json.dump(result, f, indent=1)
    print(markdown(result))
    return result


def markdown(result):
    lines = []
    for rows in result["tables"]:
        lines += ["| " + " | ".join(rows[0]) + " |", "|" + "---|" * len(rows[0])]
        lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows[1:]]
        lines.append("")
    lines += ["Command: `%s`" % result["command"]]
    for note in result["notes"]:
        lines += ["", note]
    return "\n".join(lines)


def ratios_by_boot(boots, ours, theirs, key):
    """ours' figure ÷ theirs in each boot (a dict of (program, key) to a figure or None)."""
    return [b[ours, key] / b[theirs, key] if b[ours, key] and b[theirs, key] else float("inf")
            for b in boots]


def goal(met):
    return "met" if met else "**not met**"


def information(met):
    """An absolute figure of this machine at this moment, shown beside the goals but not one: a
    shared machine's load alone can put it on either side."""
    return "information: %s" % ("within" if met else "outside")


def us(seconds):
    if abs(seconds) < 10e-6:
        return "%.2f µs" % (seconds * 1e6)
    if abs(seconds) < 1e-3:
        return "%.0f µs" % (seconds * 1e6)
    return "%.2f ms" % (seconds * 1e3)
