#!/usr/bin/python3
"""The real ALSA sequencer inside the test machine: ours beside every peer (bench/players.py).

    bench/alsa_vm.py
    bench/alsa_vm.py --spread-boots N   the notes files alone, in each of N boots, and the medians

Boots the ALSA tests' machine (tests/alsa_vm: Debian's kernel under qemu, busybox) once, with the
benchmark's files and scenarios added. Ours is alsa_vm_player (the platform's player, SysEx at
60000 B/s, as the application plays), or the bundle where a terminal is typed at; each peer plays
the same file to the same receiving client right after. The SysEx-heavy file goes to a sequencer
client and, ours and aplaymidi, through snd-virmidi to the raw MIDI device behind the kernel's
4096-byte buffer; the notes files, Resource.mid, the 64 KiB SysEx song and the burst go to the
sequencer client, and the held notes are stopped by Ctrl-C. The machine is emulated, so the
figures that count are the ratios between the programs in one run.
"""

import json
import os
import shutil
import sys

import common
import players

HARNESS = os.path.join(common.ROOT, "tests", "alsa_vm")
GUEST = os.path.join(common.BENCH, "alsa_vm_guest.sh")
PROGRAMS = ("ours", "aplaymidi", "pmidi", "drumstick", "smfplay")
GENERATED = ("sysex-heavy", "notes", "notes-humanized", "held")  # bench/gen_smf.py's
FILES = ("sysex_heavy", "notes", "notes_humanized", "resource", "usb", "burst")
SYSEX_HEAVY_PLAYERS = ("ours", "aplaymidi")
LIMIT = 90  # seconds a player may take, as alsa_vm_guest.sh gives it


def harness():
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, HARNESS)
    import vm  # the ALSA tests' machine: image, boot, console, receiver log
    import usb_vm  # Resource.mid's schedule, read with mido

    vm.TEST_FILES.append("held")
    vm.TEST_FILE_SOURCES["held"] = lambda: open(common.ensure_input("held")[0], "rb").read()
    vm.BUNDLE_IN_IMAGE["held"] = "opt/held/Quillplay.app"
    return vm, usb_vm


def image_class(vm, inputs):
    """The tests' image with our scenarios beside theirs and our input files added."""

    class BenchImage(vm.Cpio):
        def write(self, out_path):
            self.entries["qp-scenarios.sh"] = self.entries.pop("scenarios.sh")
            self.add_host_file("scenarios.sh", GUEST)
            for name, data in inputs.items():
                self.add_file("opt/qp/bench/" + name, data)
            players.add_smfplay(self)
            super().write(out_path)

    return BenchImage


def scenario(program, kind, path="seq"):
    return "bench_%s_%s_%s" % (program, kind, path)


def scenarios():
    """Every player on every file but the SysEx-heavy one, which only ours and aplaymidi play (the
    peers would take half a minute each on it): to the client, and through snd-virmidi."""
    names = [scenario(p, k) for p in PROGRAMS for k in FILES + ("ctrl_c",)
             if k != "sysex_heavy" or p in SYSEX_HEAVY_PLAYERS]
    return names + [scenario(p, "sysex_heavy", "virmidi") for p in SYSEX_HEAVY_PLAYERS]


def boot(vm, inputs, names=None, tag="bench"):
    tests_bin = os.path.join(common.BUILD, "tests", "alsa_vm")
    programs = {}
    for name in ("alsa_vm_receiver", "alsa_vm_player", "alsa_vm_pty"):
        if not os.access(os.path.join(tests_bin, name), os.X_OK):
            sys.exit("bench: %s is not built; run: cmake --build --preset default" % name)
        programs[name] = os.path.join(tests_bin, name)
    for name in ("aplaymidi", "aseqdump", "pmidi", "drumstick-playsmf", "midish"):
        programs[name] = shutil.which(name)
        if not programs[name]:
            sys.exit("bench: %s is not installed (tools/install-deps.sh --all)" % name)
    names = names or scenarios()
    version, kernel = vm.pick_kernel()
    work = os.path.join(common.WORK, "alsa-vm")
    os.makedirs(work, exist_ok=True)
    initrd = os.path.join(work, "initramfs-%s.cpio" % tag)
    original = vm.Cpio
    vm.Cpio = image_class(vm, inputs)
    try:
        vm.build_image(initrd, version, programs, common.BUNDLE)
    finally:
        vm.Cpio = original
    console_path = os.path.join(work, "console-%s.log" % tag)
    if os.environ.get("BENCH_REUSE_CONSOLE"):  # judge the last boot again, as after a fix here
        console = open(console_path, errors="replace").read()
    else:
        console = vm.boot(kernel, initrd, names, console_path, 1500)
    results, finished = vm.parse_console(console)
    missing = [s for s in names if s not in finished]
    if missing:
        sys.exit("bench: the machine did not finish %s (see %s)" % (missing, work))
    return results


def deviation(entries, due):
    """Each message's arrival minus its due time, less the median of that over the file: the
    receiver's clock and the program's start drop out, the spread of the timing remains."""
    offsets = [t - d for (t, _), (d, _) in zip(entries, due)]
    middle = common.median(offsets)
    return [o - middle for o in offsets]


def inputs_and_schedules(vm, usb_vm):
    inputs, timed = {}, {}
    for kind in GENERATED:
        path, _ = common.ensure_input(kind)
        inputs[kind + ".mid"] = open(path, "rb").read()
        timed[kind.replace("-", "_")] = [(d, bytes.fromhex(m.replace(" ", "")))
                                         for d, m in common.read_due(path)]
    for name in ("usb", "burst"):
        inputs[name + ".mid"] = vm.make_midi.build(name)[0]
        timed[name] = vm.make_midi.schedule(name)
    inputs["resource.mid"] = open(usb_vm.RESOURCE_MID, "rb").read()
    timed["resource"] = usb_vm.resource_schedule()
    return inputs, timed


SPREAD_FILES = (("notes", "on the ms grid"), ("notes_humanized", "off it"))


def spread_of(vm, files, schedule):
    entries, _ = vm.parse_log(files.get("received.log", b""))
    if len(entries) != len(schedule) or not entries:
        return None
    dev = deviation(entries, schedule)
    return common.percentile(dev, 99) - common.percentile(dev, 1)


AGAIN = {"aplaymidi_again": "aplaymidi, again"}


def self_ratio_row(boots, key, what):
    """aplaymidi's second play ÷ its first in each boot: how finely one boot can tell two spreads."""
    ratios = common.ratios_by_boot(boots, "aplaymidi_again", "aplaymidi", key)
    return (["aplaymidi, again ÷ aplaymidi", what] + ["%.2f" % r for r in ratios] +
            ["%.2f" % common.median(ratios)])


def spread_boots(count):
    """The notes files alone, ours and aplaymidi in turn, in each of COUNT boots: one boot proves
    little of a spread, whose emulated timer's jitter moves with the host's load."""
    vm, usb_vm = harness()
    inputs, timed = inputs_and_schedules(vm, usb_vm)
    spreaders = ("ours", "aplaymidi", "aplaymidi_again")
    names = [scenario(p, k) for k, _ in SPREAD_FILES for p in spreaders]
    boots = []
    for number in range(count):
        print("== boot %d of %d" % (number + 1, count), flush=True)
        results = boot(vm, inputs, names, "spread-%d" % number)
        boots.append({(p, k): spread_of(vm, results[scenario(p, k)], timed[k])
                      for k, _ in SPREAD_FILES for p in spreaders})
    rows = [["notes to the sequencer client", "file"] + ["boot %d" % (n + 1) for n in range(count)]
            + ["median"]]
    goals = [["goal", "figure", ""]]
    for kind, what in SPREAD_FILES:
        medians = {}
        for program in spreaders:
            values = [b[program, kind] for b in boots]
            known = [v for v in values if v is not None]
            medians[program] = common.median(known) if len(known) == len(values) else None
            rows.append([AGAIN.get(program) or players.LABEL[program], what] + [
                common.us(v) if v is not None else "incomplete" for v in values] + [
                common.us(medians[program]) if medians[program] is not None else "—"])
        ratios = common.ratios_by_boot(boots, "ours", "aplaymidi", kind)
        rows.append(["ours ÷ aplaymidi", what] + ["%.2f" % r for r in ratios] +
                    ["%.2f" % common.median(ratios)])
        rows.append(self_ratio_row(boots, kind, what))
        bound = 0.5 if kind == "notes_humanized" else 1.0
        goals.append(["notes %s to the sequencer client: median over %d boots of the spread ÷ "
                      "aplaymidi's in the same boot ≤ %s" % (what, count, "½" if bound < 1 else "1"),
                      "%.2f× (each boot: %s)" % (common.median(ratios),
                                                ", ".join("%.2f" % r for r in ratios)),
                      common.goal(common.median(ratios) <= bound)])
    common.save("alsa_vm_spread", "bench/alsa_vm.py --spread-boots %d" % count, [goals, rows], [
        "Each boot of the emulated machine (qemu TCG) plays the notes file on the millisecond grid "
        "and the same notes off it (bench/gen_smf.py), ours, then aplaymidi twice, to the "
        "receiving client; the spread is p99 − p1 of each note's arrival against its due time."])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--spread-boots":
        spread_boots(int(sys.argv[2]))
        return
    vm, usb_vm = harness()
    inputs, timed = inputs_and_schedules(vm, usb_vm)
    wanted = {kind: b"".join(m for _, m in messages) for kind, messages in timed.items()}
    results = boot(vm, inputs)

    figures = {}
    for name in scenarios():
        _, program, rest = name.split("_", 2)
        kind, path = rest.rsplit("_", 1)
        files = results[name]
        entries, notes = vm.parse_log(files.get("received.log", b""))
        got = b"".join(data for _, data in entries)
        want = wanted.get(kind, b"")
        status = files.get("program.status", b"").decode().strip()
        span = entries[-1][0] - entries[0][0] if entries else float("nan")
        gap = max((b[0] - a[0] for a, b in zip(entries, entries[1:])), default=0.0)
        figures[program, kind, path] = {
            "complete": got == want, "ratio": len(got) / len(want) if want else 0.0,
            "got": len(got), "want": len(want), "span": span, "gap": gap, "status": status,
            "entries": entries, "in_order": got == want[:len(got)],
            "order": players.order_text(got, want),
            "overrun": any(n.startswith("input overrun") for n in notes)}

    nominal = timed["sysex_heavy"][-1][0] - timed["sysex_heavy"][0][0]
    rows = [["SysEx-heavy file to", "program", "bytes received ÷ sent", "in order",
             "time to deliver (first to last byte)", "÷ the file's span",
             "longest silence between arrivals", "exit status"]]
    goals = [["goal", "figure", ""]]
    for path in ("seq", "virmidi"):
        where = "sequencer client" if path == "seq" else "raw MIDI via snd-virmidi (4096 B buffer)"
        for program in PROGRAMS:
            f = figures.get((program, "sysex_heavy", path))
            if f is None:
                continue
            rows.append([where, players.LABEL[program], "%.3f (%d of %d B)%s" % (
                f["ratio"], f["got"], f["want"], ", receiver overrun" if f["overrun"]
                else ""), "yes" if f["complete"] else "no", "%.2f s" % f["span"],
                "%.2f" % (f["span"] / nominal), common.us(f["gap"]),
                players.status_text(f["status"], LIMIT)])
        ours = figures["ours", "sysex_heavy", path]
        goals.append(["every byte reaches the %s, in order (ours)" % where,
                      "%.3f of the bytes" % ours["ratio"], common.goal(ours["complete"])])

    spread_rows = [["notes: arrival − due, less its median", "file", "messages", "first message",
                    "1st pct", "99th pct", "max", "spread (p99 − p1)", "÷ aplaymidi's"]]
    spreads = {}
    for kind, what in (("notes", "on the ms grid"), ("notes_humanized", "off it")):
        for program in PROGRAMS:
            f = figures[program, kind, "seq"]
            if len(f["entries"]) != len(timed[kind]) or not f["entries"]:
                spreads[program, kind] = None
                spread_rows.append([players.LABEL[program], what, "%d of %d" % (
                    len(f["entries"]), len(timed[kind]))] + ["—"] * 6)
                continue
            dev = deviation(f["entries"], timed[kind])
            spreads[program, kind] = common.percentile(dev, 99) - common.percentile(dev, 1)
            spread_rows.append([players.LABEL[program], what, "%d of %d" % (
                len(f["entries"]), len(timed[kind])), common.us(dev[0]),
                common.us(common.percentile(dev, 1)), common.us(common.percentile(dev, 99)),
                common.us(max(dev)), common.us(spreads[program, kind]), ""])
        base = spreads["aplaymidi", kind]
        for row in spread_rows[-len(PROGRAMS):]:
            program = next(p for p in PROGRAMS if players.LABEL[p] == row[0])
            value = spreads[program, kind]
            row[-1] = "%.2f" % (value / base) if value is not None and base else "—"

    # Off the millisecond grid a 1 kHz queue lands each note up to 1 ms late; on it every player
    # meets the timer's own jitter, the limit of both.
    for kind, what, bound in (("notes_humanized", "off the millisecond grid", 0.5),
                              ("notes", "on the millisecond grid", 1.0)):
        ours, peer = spreads["ours", kind], spreads["aplaymidi", kind]
        complete = figures["ours", kind, "seq"]["complete"]
        ratio = ours / peer if ours is not None and peer else float("inf")
        goals.append(["notes %s to the sequencer client: every message, in order (ours)" % what,
                      "complete" if complete else "incomplete", common.goal(complete)])
        # One boot proves little of a spread: its goal is over several (--spread-boots).
        goals.append(["notes %s: spread ≤ %saplaymidi's in this boot (the goal: over several "
                      "boots, below)" % (what, "half of " if bound < 1 else ""),
                      "%s against %s (%.2f×)" % (
                          common.us(ours) if ours is not None else "—",
                          common.us(peer) if peer is not None else "—", ratio),
                      common.information(ratio <= bound)])
    sysex_seq = figures["ours", "sysex_heavy", "seq"]
    paced = abs(sysex_seq["span"] / nominal - 1.0) <= 0.05
    goals.append(["SysEx-heavy file to the sequencer client: complete, in order, at its pace "
                  "(time to deliver within 5% of the file's span)",
                  "%s, %.2f of the span" % ("complete" if sysex_seq["complete"] else "incomplete",
                                            sysex_seq["span"] / nominal),
                  common.goal(sysex_seq["complete"] and paced)])

    held = {}
    for program in PROGRAMS:
        files = results[scenario(program, "ctrl_c")]
        entries, _ = vm.parse_log(files.get("received.log", b""))
        data = b"".join(d for _, d in entries)
        status = files.get("program.status", b"").decode().strip()
        held[program] = (players.left_held(data), status, players.held_text(data, status, 30))
    (sounding, pedal), status, text = held["ours"]
    goals.append(["Ctrl-C mid-song leaves nothing sounding or held, and the player quits (ours)",
                  "%s; exit status %s" % (text, status or "none"),
                  common.goal(not sounding and not pedal and status not in ("", "137"))])

    def delivered(f):
        text = "%d of %d" % (min(f["got"], f["want"]), f["want"])
        if f["got"] and not f["in_order"]:
            text += ", " + f["order"]
        status = players.status_text(f["status"], LIMIT)
        return text if status == "exit 0" else "%s; %s" % (text, status)

    files_rows = [["to the sequencer client", "Resource.mid: bytes", "time to deliver",
                   "song, 64 KiB SysEx: bytes", "time to deliver", "burst: bytes",
                   "Ctrl-C mid-song leaves"]]
    table = {}
    for program in PROGRAMS:
        r, u, b = (figures[program, k, "seq"] for k in ("resource", "usb", "burst"))
        files_rows.append([players.LABEL[program], delivered(r), "%.2f s" % r["span"],
                           delivered(u), "%.2f s" % u["span"], delivered(b), held[program][2]])
        table[program] = {
            "resource": "%s in %.1f s" % (delivered(r), r["span"]),
            "sysex64": "%s in %.2f s" % (delivered(u), u["span"]), "burst": delivered(b),
            "spread": common.us(spreads[program, "notes"]) if spreads[program, "notes"]
            is not None else "—",
            "spread_humanized": common.us(spreads[program, "notes_humanized"])
            if spreads[program, "notes_humanized"] is not None else "—",
            "ctrl_c": held[program][2]}

    sysex = common.ensure_input("sysex-heavy")[1]
    notes = common.ensure_input("notes")[1]
    result = common.save("alsa_vm", "bench/alsa_vm.py", [goals, rows, spread_rows, files_rows], [
        "SysEx-heavy file: %d B, %d SysEx of 4 KiB one every 0.1 s, each followed by a note, "
        "%.2f s from the first message to the last. Notes files: %d messages, %d notes a second "
        "for %.0f s, on the millisecond grid, and the same off it (each note a few ticks of "
        "1.04 ms off the beat, as played by hand). Arrival is the kernel's stamp of the event "
        "reaching the receiving client (on the raw MIDI device, the receiver's read), on the "
        "emulated machine's clock (qemu TCG). A player is killed at %d s and its cell says so."
        % (sysex["bytes"], 32, nominal, notes["messages"], 20, notes["seconds"] + 0.025, LIMIT)])
    result["players"] = table
    with open(os.path.join(common.RESULTS, "alsa_vm.json"), "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
