#!/usr/bin/python3
"""The real ALSA sequencer inside the test machine: ours beside alsa-utils' aplaymidi.

    bench/alsa_vm.py

Boots the ALSA tests' machine (tests/alsa_vm: Debian's kernel under qemu, busybox) once, with the
benchmark's files and scenarios added. Ours is alsa_vm_player (the platform's player, SysEx at
60000 B/s, as the application plays); aplaymidi plays the same file to the same receiving client
right after. The SysEx-heavy file goes to a sequencer client and, through snd-virmidi, to the raw
MIDI device behind the kernel's 4096-byte buffer; the notes file goes to the sequencer client. The
machine is emulated, so the figures that count are the ratios between the two programs in one run.
"""

import os
import shutil
import sys

import common

HARNESS = os.path.join(common.ROOT, "tests", "alsa_vm")
GUEST = os.path.join(common.BENCH, "alsa_vm_guest.sh")
PROGRAMS = ("ours", "aplaymidi")
RUNS = [("sysex", "seq"), ("sysex", "virmidi"), ("notes", "seq")]
FILES = {"sysex": "sysex-heavy", "notes": "notes"}


def harness():
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, HARNESS)
    import vm  # the ALSA tests' machine: image, boot, console, receiver log

    return vm


def image_class(vm, inputs):
    """The tests' image with our scenarios beside theirs and our input files added."""

    class BenchImage(vm.Cpio):
        def write(self, out_path):
            self.entries["qp-scenarios.sh"] = self.entries.pop("scenarios.sh")
            self.add_host_file("scenarios.sh", GUEST)
            for name, path in inputs.items():
                self.add_host_file("opt/qp/bench/" + name, path)
            super().write(out_path)

    return BenchImage


def scenario(program, kind, path):
    return "bench_%s_%s_%s" % (program, kind, path)


def boot(vm, inputs):
    tests_bin = os.path.join(common.BUILD, "tests", "alsa_vm")
    programs = {}
    for name in ("alsa_vm_receiver", "alsa_vm_player"):
        if not os.access(os.path.join(tests_bin, name), os.X_OK):
            sys.exit("bench: %s is not built; run: cmake --build --preset default" % name)
        programs[name] = os.path.join(tests_bin, name)
    for name in ("aplaymidi", "aseqdump"):
        programs[name] = shutil.which(name)
        if not programs[name]:
            sys.exit("bench: %s is not installed (tools/install-deps.sh --all)" % name)
    scenarios = [scenario(p, k, d) for k, d in RUNS for p in PROGRAMS]
    version, kernel = vm.pick_kernel()
    work = os.path.join(common.WORK, "alsa-vm")
    os.makedirs(work, exist_ok=True)
    initrd = os.path.join(work, "initramfs-bench.cpio")
    original = vm.Cpio
    vm.Cpio = image_class(vm, inputs)
    try:
        vm.build_image(initrd, version, programs, None)
    finally:
        vm.Cpio = original
    console = vm.boot(kernel, initrd, scenarios, os.path.join(work, "console-bench.log"), 600)
    results, finished = vm.parse_console(console)
    missing = [s for s in scenarios if s not in finished]
    if missing:
        sys.exit("bench: the machine did not finish %s (see %s)" % (missing, work))
    return results


def deviation(entries, due):
    """Each message's arrival minus its due time, less the median of that over the file: the
    receiver's clock and the program's start drop out, the spread of the timing remains."""
    offsets = [t - d for (t, _), (d, _) in zip(entries, due)]
    middle = common.median(offsets)
    return [o - middle for o in offsets]


def main():
    vm = harness()
    inputs, wanted, due_of = {}, {}, {}
    for kind, name in FILES.items():
        path, _ = common.ensure_input(name)
        inputs[name + ".mid"] = path
        due_of[kind] = common.read_due(path)
        wanted[kind] = b"".join(bytes.fromhex(m.replace(" ", "")) for _, m in due_of[kind])
    results = boot(vm, inputs)

    figures = {}
    for kind, path in RUNS:
        for program in PROGRAMS:
            files = results[scenario(program, kind, path)]
            entries, notes = vm.parse_log(files.get("received.log", b""))
            got = b"".join(data for _, data in entries)
            status = files.get("program.status", b"").decode().strip()
            span = entries[-1][0] - entries[0][0] if entries else float("nan")
            gap = max((b[0] - a[0] for a, b in zip(entries, entries[1:])), default=0.0)
            figures[program, kind, path] = {
                "complete": got == wanted[kind], "ratio": len(got) / len(wanted[kind]),
                "got": len(got), "span": span, "gap": gap, "status": status, "entries": entries,
                "overrun": any(n.startswith("input overrun") for n in notes)}

    nominal = due_of["sysex"][-1][0] - due_of["sysex"][0][0]
    rows = [["SysEx-heavy file to", "program", "bytes received ÷ sent", "in order",
             "time to deliver (first to last byte)", "÷ the file's span",
             "longest silence between arrivals", "exit status"]]
    ratios = [["ours ÷ aplaymidi, same run", "bytes received", "time to deliver",
               "note spread (p99 − p1)"]]
    goals = [["goal", "figure", ""]]
    for kind, path in RUNS:
        if kind != "sysex":
            continue
        where = "sequencer client" if path == "seq" else "raw MIDI via snd-virmidi (4096 B buffer)"
        for program in PROGRAMS:
            f = figures[program, kind, path]
            rows.append([where, program, "%.3f (%d of %d B)%s" % (
                f["ratio"], f["got"], len(wanted[kind]), ", receiver overrun" if f["overrun"]
                else ""), "yes" if f["complete"] else "no", "%.2f s" % f["span"],
                "%.2f" % (f["span"] / nominal), common.us(f["gap"]), f["status"]])
        ours, peer = figures["ours", kind, path], figures["aplaymidi", kind, path]
        ratios.append([where, "%.3f" % (ours["got"] / max(1, peer["got"])),
                       "%.2f" % (ours["span"] / peer["span"]), ""])
        goals.append(["every byte reaches the %s, in order (ours)" % where,
                      "%.3f of the bytes" % ours["ratio"], common.goal(ours["complete"])])

    spread_rows = [["notes file: arrival − due, less its median", "to", "messages",
                    "first message", "1st pct", "99th pct", "max", "spread (p99 − p1)"]]
    path, where = "seq", "the sequencer client"
    spreads = {}
    for program in PROGRAMS:
        f = figures[program, "notes", path]
        dev = deviation(f["entries"], due_of["notes"])
        spreads[program] = common.percentile(dev, 99) - common.percentile(dev, 1)
        spread_rows.append([program, where, "%d of %d" % (len(f["entries"]),
                                                          len(due_of["notes"])),
                            common.us(dev[0]), common.us(common.percentile(dev, 1)),
                            common.us(common.percentile(dev, 99)), common.us(max(dev)),
                            common.us(spreads[program])])
    ratio = spreads["ours"] / spreads["aplaymidi"] if spreads["aplaymidi"] else float("inf")
    complete = figures["ours", "notes", path]["complete"]
    ratios.append(["notes to %s" % where, "%.3f" % (
        figures["ours", "notes", path]["got"] / max(1, figures["aplaymidi", "notes", path]["got"])),
        "", "%.2f" % ratio])
    goals.append(["notes to %s: every message, in order, spread ≤ aplaymidi's (same boot)"
                  % where, "%s; %s against %s (%.2f×)" % (
                      "complete" if complete else "incomplete", common.us(spreads["ours"]),
                      common.us(spreads["aplaymidi"]), ratio),
                  common.goal(complete and ratio <= 1.0)])
    sysex_seq = figures["ours", "sysex", "seq"]
    paced = abs(sysex_seq["span"] / nominal - 1.0) <= 0.05
    goals.append(["SysEx-heavy file to the sequencer client: complete, in order, at its pace "
                  "(time to deliver within 5% of the file's span)",
                  "%s, %.2f of the span" % ("complete" if sysex_seq["complete"] else "incomplete",
                                            sysex_seq["span"] / nominal),
                  common.goal(sysex_seq["complete"] and paced)])

    _, sysex = common.ensure_input("sysex-heavy")
    _, notes = common.ensure_input("notes")
    common.save("alsa_vm", "bench/alsa_vm.py", [goals, rows, spread_rows, ratios], [
        "SysEx-heavy file: %d B, %d SysEx of 4 KiB one every 0.1 s, each followed by a note, "
        "%.2f s from the first message to the last. Notes file: %d messages, %d notes a second "
        "for %.0f s. Times are the receiver's clock inside the emulated machine (qemu TCG)."
        % (sysex["bytes"], 32, nominal, notes["messages"], 20, notes["seconds"] + 0.025)])


if __name__ == "__main__":
    main()
