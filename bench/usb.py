#!/usr/bin/python3
"""A USB MIDI instrument inside the test machine: ours beside alsa-utils' aplaymidi.

    bench/usb.py
    bench/usb.py --spread-boots N   the notes files alone, in each of N boots

Boots the USB tests' machine (tests/alsa_vm/usb_vm.py: the dummy USB controllers and the MIDI
gadget "Quillmarsh") once and plays the same files to the same instrument with the bundle (started
with no settings, as a user would) and with every peer (bench/players.py), one after the other: a
song with a 64 KiB SysEx to an instrument reading at 60000 bytes per second from a 4 KiB buffer
(and, ours and aplaymidi, at 30000), eight 2000-byte SysEx due at once, Resource.mid,
bench/gen_smf.py's notes files for the spread of note timing, and its held notes stopped by
Ctrl-C; amidi sends the 64 KiB SysEx as a .syx file. The figures are the tests' own (what was
read, what the buffer dropped, when each byte reached it). The machine is emulated, so the ratios
between the programs in one run are what counts.
"""

import json
import os
import re
import shutil
import sys
import time

import common
import players

HARNESS = os.path.join(common.ROOT, "tests", "alsa_vm")
GUEST = os.path.join(common.BENCH, "usb_guest.sh")
SLOW = (("app", "ours"), ("aplaymidi", "aplaymidi"))  # the tests' scenarios at 30000 B/s
PEERS = ("aplaymidi", "pmidi", "drumstick", "smfplay")
PROGRAMS = ("app",) + PEERS
FILES = ("usb", "burst", "resource", "notes", "notes_humanized")
BENCH_FILES = ("notes", "notes-humanized", "held")  # of bench/gen_smf.py, beside the tests' own
SYSEX_BYTES = 65536
LIMITS = {"app": 30, "peer": 90}  # seconds, as bench/usb_guest.sh and guest/usb.sh give them


def harness():
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, HARNESS)
    import usb_vm  # the USB tests: machine, scenarios, judges
    import vm

    usb_vm.register()
    for kind in BENCH_FILES:
        path, _ = common.ensure_input(kind)
        vm.TEST_FILES.append(kind)
        vm.TEST_FILE_SOURCES[kind] = (lambda p: lambda: open(p, "rb").read())(path)
        vm.BUNDLE_IN_IMAGE[kind] = "opt/%s/Quillplay.app" % kind
    # The installed command, which plays a .syx, beside the bundle it starts.
    vm.TEST_FILES.append("installed")
    vm.TEST_FILE_SOURCES["installed"] = lambda: usb_vm.make_midi.build("usb")[0]
    vm.BUNDLE_IN_IMAGE["installed"] = "opt/qp/lib/quillplay/Quillplay.app"
    vm.GUEST_SCRIPTS.append(GUEST)
    return vm, usb_vm


def image_class(vm, syx):
    """The tests' image with the 64 KiB SysEx as a raw .syx file beside the song."""

    class BenchImage(vm.Cpio):
        def write(self, out_path):
            self.add_file("opt/qp/data/usb.syx", syx)
            players.add_smfplay(self)
            super().write(out_path)

    return BenchImage


def bench_scenario(program, run):
    return "usb_bench_%s_%s" % (program, run)


def scenarios():
    names = [bench_scenario(p, f) for p in PROGRAMS for f in FILES + ("ctrl_c",)]
    names += [bench_scenario("amidi", "syx"), bench_scenario("app", "syx")]
    return names + ["usb_%s_slow" % p for p, _ in SLOW]


def boot(vm, syx, names=None, tag="bench"):
    tests_bin = os.path.join(common.BUILD, "tests", "alsa_vm")
    programs = {}
    for name in ("alsa_vm_instrument", "alsa_vm_pty", "alsa_vm_player", "aplaymidi", "aseqdump", "pmidi",
                 "drumstick-playsmf", "midish", "amidi"):
        path = os.path.join(tests_bin, name) if name.startswith("alsa_vm") else shutil.which(name)
        if not path or not os.access(path, os.X_OK):
            sys.exit("bench: %s is missing (cmake --build --preset default; "
                     "tools/install-deps.sh --all)" % name)
        programs[name] = path
    programs["quillplay"] = os.path.join(common.BUILD, "tools", "quillplay", "quillplay")
    version, kernel = vm.pick_kernel()
    work = os.path.join(common.WORK, "usb-vm")
    os.makedirs(work, exist_ok=True)
    initrd = os.path.join(work, "initramfs-%s.cpio" % tag)
    original = vm.Cpio
    vm.Cpio = image_class(vm, syx)
    try:
        vm.build_image(initrd, version, programs, common.BUNDLE, "usb")
    finally:
        vm.Cpio = original
    started = time.monotonic()
    names = names or scenarios()
    console_path = os.path.join(work, "console-%s.log" % tag)
    if os.environ.get("BENCH_REUSE_CONSOLE"):  # judge the last boot again, as after a fix here
        console = open(console_path, errors="replace").read()
    else:
        console = vm.boot(kernel, initrd, names, console_path, 1500)
    wall = time.monotonic() - started
    results, finished = vm.parse_console(console)
    missing = [s for s in names if s not in finished]
    if missing:
        sys.exit("bench: the machine did not finish %s (see %s)" % (missing, work))
    ready = re.search(r"@@@ machine-ready ([0-9.]+)", console)
    return results, wall, float(ready.group(1)) if ready else float("nan")


def schedules(vm, usb_vm):
    """(seconds, bytes) of every message each file sends, in order."""
    timed = {"usb": usb_vm.make_midi.schedule("usb"), "burst": usb_vm.make_midi.schedule("burst"),
             "resource": usb_vm.resource_schedule()}
    for kind in BENCH_FILES:
        timed[kind.replace("-", "_")] = [
            (seconds, bytes.fromhex(message.replace(" ", "")))
            for seconds, message in common.read_due(common.ensure_input(kind)[0])]
    return timed


def spread(usb_vm, reading, timed):
    """p99 − p1 of the short messages' arrival against their due time, and the deviations."""
    deviations = usb_vm.timing_deviations(reading, timed)
    if not deviations:
        return None, []
    middle = common.median(deviations)
    deviations = [d - middle for d in deviations]
    return common.percentile(deviations, 99) - common.percentile(deviations, 1), deviations


def play(usb_vm, files, program, timed):
    """The figures of one play: what was read of what was sent, when, and how the player ended."""
    name = "app" if program == "app" else "program"
    reading = usb_vm.Reading(files.get("qm1.log", b""))
    want = b"".join(m for _, m in timed)
    f = {"got": len(reading.got), "want": len(want), "overruns": reading.overruns,
         "in_order": reading.got[:len(want)] == want[:len(reading.got)],
         "order": players.order_text(reading.got, want),
         "status": files.get(name + ".status", b"").decode().strip(), "reading": reading,
         "limit": LIMITS["app" if program == "app" else "peer"]}
    try:
        f["duration"] = (float(files[name + ".end"].decode()) -
                         float(files[name + ".start"].decode()))
    except (KeyError, ValueError):
        f["duration"] = None
    spans = usb_vm.sysex_spans(m for _, m in timed)
    f["sysex_seconds"] = None
    if spans:
        began = reading.arrival(spans[0][0] + 1)
        ended = reading.arrival(spans[-1][1])
        if began is not None and ended is not None:
            f["sysex_seconds"] = ended - began
    f["spread"], f["deviations"] = spread(usb_vm, reading, timed)
    return f


def bytes_cell(f):
    text = "%d of %d" % (min(f["got"], f["want"]), f["want"])
    if f["got"] and not f["in_order"]:
        text += ", " + f["order"]
    if f["overruns"]:
        text += " (%d B dropped by the full buffer)" % f["overruns"]
    status = players.status_text(f["status"], f["limit"])
    return text if status == "exit 0" else "%s; %s" % (text, status)


SPREAD_RUNS = (("notes", "on the ms grid"), ("notes_humanized", "off it"))


def spread_boots(count):
    """The notes files alone, ours and aplaymidi in turn, in each of COUNT boots: whether ours is
    within aplaymidi's spread in every run, which one boot cannot show."""
    vm, usb_vm = harness()
    timed = schedules(vm, usb_vm)
    syx = vm.make_midi.build("usb")[0]
    spreaders = ("app", "player", "aplaymidi", "aplaymidi_again")
    names = [bench_scenario(p, r) for r, _ in SPREAD_RUNS for p in spreaders]
    boots = []
    for number in range(count):
        print("== boot %d of %d" % (number + 1, count), flush=True)
        results = boot(vm, syx, names, "spread-%d" % number)[0]
        boots.append({(p, r): play(usb_vm, results[bench_scenario(p, r)], p, timed[r])["spread"]
                      for r, _ in SPREAD_RUNS for p in spreaders})
    rows = [["notes to the instrument", "file"] + ["boot %d" % (n + 1) for n in range(count)] +
            ["median"]]
    goals = [["goal", "figure", ""]]
    for run, what in SPREAD_RUNS:
        for program in spreaders:
            values = [b[program, run] for b in boots]
            known = [v for v in values if v is not None]
            label = {"app": "ours", "player": "ours, the platform's player alone",
                     "aplaymidi_again": "aplaymidi, again"}
            rows.append([label.get(program, players.LABEL.get(program)), what] + [
                common.us(v) if v is not None else "incomplete" for v in values] + [
                common.us(common.median(known)) if len(known) == len(values) else "—"])
        ratios = common.ratios_by_boot(boots, "app", "aplaymidi", run)
        rows.append(["ours ÷ aplaymidi", what] + ["%.2f" % r for r in ratios] +
                    ["%.2f" % common.median(ratios)])
        again = common.ratios_by_boot(boots, "aplaymidi_again", "aplaymidi", run)
        # How finely one boot can tell two spreads: the same player against itself.
        rows.append(["aplaymidi, again ÷ aplaymidi", what] + ["%.2f" % r for r in again] +
                    ["%.2f" % common.median(again)])
        goals.append(["notes %s to the instrument: spread ≤ aplaymidi's in every one of %d boots"
                      % (what, count), ", ".join("%.2f×" % r for r in ratios),
                      common.goal(all(r <= 1.0 for r in ratios))])
    common.save("usb_spread", "bench/usb.py --spread-boots %d" % count, [goals, rows], [
        "Each boot of the emulated machine (qemu TCG) plays the notes file on the millisecond grid "
        "and the same notes off it (bench/gen_smf.py), ours (the bundle), the platform's player "
        "alone, then aplaymidi twice, to the USB instrument; the spread is p99 − p1 of each note's "
        "arrival against its due time."])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--spread-boots":
        spread_boots(int(sys.argv[2]))
        return
    vm, usb_vm = harness()
    timed = schedules(vm, usb_vm)
    (start, end), = usb_vm.sysex_spans(m for _, m in timed["usb"])
    syx = b"".join(m for _, m in timed["usb"])[start:end]
    results, wall, ready = boot(vm, syx)

    figures = {}
    for program in PROGRAMS:
        for run in FILES:
            figures[program, run] = play(usb_vm, results[bench_scenario(program, run)], program,
                                         timed[run])
    figures["amidi", "usb"] = play(usb_vm, results[bench_scenario("amidi", "syx")], "amidi",
                                   [(0.0, syx)])
    figures["app", "syx"] = play(usb_vm, results[bench_scenario("app", "syx")], "app", [(0.0, syx)])
    slow = {}
    for program, _ in SLOW:
        name = "usb_%s_slow" % program
        verdict = vm.Verdict(name, results[name])
        usb_vm.JUDGES[name](verdict, None)
        slow[program] = {k.split(".", 1)[1]: v for k, (v, _) in verdict.figures.items()}
    held = {}
    for program in PROGRAMS:
        files = results[bench_scenario(program, "ctrl_c")]
        reading = usb_vm.Reading(files.get("qm1.log", b""))
        status = files.get("program.status", b"").decode().strip()
        held[program] = (players.left_held(reading.got), status,
                         players.held_text(reading.got, status, 30))

    ideal = SYSEX_BYTES / vm.SYSEX_SPEED
    ours, peer = figures["app", "usb"], figures["aplaymidi", "usb"]
    burst = figures["app", "burst"]
    goals = [["goal", "figure", ""],
             ["64 KiB SysEx to the instrument within 10%% of 65536 / 60000 s (%.3f s)" % ideal,
              "%.3f s (aplaymidi: %.3f s, %.1f× longer)" % (
                  ours["sysex_seconds"], peer["sysex_seconds"],
                  peer["sysex_seconds"] / ours["sysex_seconds"]),
              common.goal(abs(ours["sysex_seconds"] - ideal) <= 0.1 * ideal)],
             ["nothing lost at 60000 B/s from 4 KiB (song and burst, ours)", "%d and %d B lost" % (
                 ours["want"] - ours["got"], burst["want"] - burst["got"]),
              common.goal(ours["got"] == ours["want"] and ours["in_order"] and
                          burst["got"] == burst["want"] and burst["in_order"])]]
    for run, what in (("notes", "on the millisecond grid"), ("notes_humanized", "off it")):
        o, a = figures["app", run]["spread"], figures["aplaymidi", run]["spread"]
        # One boot proves little of a spread: its goal is over several (--spread-boots).
        goals.append(["notes %s to the instrument: spread ≤ aplaymidi's in this boot (the goal: "
                      "in each of several boots, below)" % what,
                      "%s against %s" % (common.us(o), common.us(a)) if o is not None and a
                      else "not measured",
                      common.information(o is not None and a is not None and o <= a)])
    (sounding, pedal), status, text = held["app"]
    goals.append(["Ctrl-C mid-song leaves nothing sounding or held, and the player quits (ours)",
                  "%s; exit status %s" % (text, status or "none"),
                  common.goal(not sounding and not pedal and status not in ("", "137"))])

    rows = [["player", "64 KiB SysEx (in a song; amidi and ours .syx: as a .syx file): bytes read",
             "SysEx time (first to last byte)",
             "burst (8 × 2000 B at once): bytes read", "Resource.mid: bytes read",
             "time to play Resource.mid", "note spread, on the ms grid", "note spread, off it",
             "Ctrl-C mid-song leaves"]]
    for program in PROGRAMS + ("amidi", "syx"):
        label = {"app": "ours", "syx": "ours, the .syx (quillplay FILE.syx)"}.get(
            program) or players.LABEL[program]
        song = figures["app", "syx"] if program == "syx" else figures[program, "usb"]
        row = [label, bytes_cell(song), "%.3f s" % song["sysex_seconds"]
               if song["sysex_seconds"] is not None else "—"]
        if program in ("amidi", "syx"):
            rows.append(row + ["—"] * 6)
            continue
        resource = figures[program, "resource"]
        row += [bytes_cell(figures[program, "burst"]), bytes_cell(resource),
                "%.2f s" % resource["duration"] if resource["duration"] is not None else "—"]
        for run in ("notes", "notes_humanized"):
            value = figures[program, run]["spread"]
            row.append(common.us(value) if value is not None else "—")
        row.append(held[program][2])
        rows.append(row)

    slow_rows = [["song, 64 KiB SysEx, instrument reading 30000 B/s", "bytes read ÷ sent",
                  "dropped by its full buffer (Overruns)", "SysEx time"]]
    for program, label in SLOW:
        f = slow[program]
        slow_rows.append([label, "%d of %d" % (f["bytes_read"], f["bytes_expected"]),
                          "%d B" % f["overruns"], "%.3f s" % f["sysex_seconds"]
                          if "sysex_seconds" in f else "—"])

    spread_rows = [["notes to the instrument: arrival − due, less its median", "file",
                    "messages", "first message", "1st pct", "99th pct", "max",
                    "spread (p99 − p1)", "÷ aplaymidi's"]]
    for run, what in (("notes", "on the ms grid"), ("notes_humanized", "off it")):
        base = figures["aplaymidi", run]["spread"]
        for program in PROGRAMS:
            f = figures[program, run]
            dev = f["deviations"]
            if not dev:
                spread_rows.append([players.LABEL.get(program, "ours"), what, "0 of %d" % len(
                    timed[run]), "—", "—", "—", "—", "—", "—"])
                continue
            spread_rows.append([
                "ours" if program == "app" else players.LABEL[program], what,
                "%d of %d" % (len(dev), len(timed[run])), common.us(dev[0]),
                common.us(common.percentile(dev, 1)), common.us(common.percentile(dev, 99)),
                common.us(max(dev)), common.us(f["spread"]),
                "%.2f" % (f["spread"] / base) if base else "—"])

    machine = [["the machine", "seconds"],
               ["boot, modules loaded (guest clock)", "%.1f" % ready],
               ["the whole run: boot, %d plays, power-off (host clock)" % len(scenarios()),
                "%.1f" % wall]]

    table = {}
    for program in PROGRAMS + ("amidi",):
        key = "ours" if program == "app" else program
        song = figures[program, "usb"]
        if program == "app":
            syx_play = figures["app", "syx"]
            cells_syx = "; as a .syx: %s in %s" % (bytes_cell(syx_play), "%.2f s" % syx_play[
                "sysex_seconds"] if syx_play["sysex_seconds"] is not None else "—")
        else:
            cells_syx = ""
        cells = {"sysex64": bytes_cell(song) + (" in %.2f s" % song["sysex_seconds"] if song[
            "sysex_seconds"] is not None else "") + cells_syx}
        if program != "amidi":
            cells["resource"] = bytes_cell(figures[program, "resource"]) + (
                " in %.1f s" % figures[program, "resource"]["duration"]
                if figures[program, "resource"]["duration"] is not None else "")
            cells["burst"] = bytes_cell(figures[program, "burst"])
            for run, column in (("notes", "spread"), ("notes_humanized", "spread_humanized")):
                value = figures[program, run]["spread"]
                cells[column] = common.us(value) if value is not None else "—"
            cells["ctrl_c"] = held[program][2]
        table[key] = cells
    result = common.save("usb", "bench/usb.py", [goals, rows, spread_rows, slow_rows, machine], [
        "Song: %d B (notes, controllers, a pitch bend, a tempo change, one SysEx of %d B); burst: "
        "8 SysEx of 2000 B at tick 0, then a note; notes files: bench/gen_smf.py's, %d messages "
        "each, on the millisecond grid and off it; Ctrl-C: typed on the player's terminal 3 s into "
        "bench/gen_smf.py's held notes. Times are when the bytes reached the "
        "instrument's buffer (the gadget's `Rx bytes`), on the emulated machine's clock (qemu TCG); "
        "the spread is of the short messages not waiting behind a SysEx, each against its due "
        "time from the first message. A player is killed at its time limit (ours 30 s, the "
        "peers 90 s), and its cell says so."
        % (ours["want"], SYSEX_BYTES, len(timed["notes"]))])
    result["players"] = table
    with open(os.path.join(common.RESULTS, "usb.json"), "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
