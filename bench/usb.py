#!/usr/bin/python3
"""A USB MIDI instrument inside the test machine: ours beside alsa-utils' aplaymidi.

    bench/usb.py

Boots the USB tests' machine (tests/alsa_vm/usb_vm.py: the dummy USB controllers and the MIDI
gadget "Quillmarsh") once and plays the same files to the same instrument with the bundle (started
with no settings, as a user would) and with aplaymidi, one after the other: a song with a 64 KiB
SysEx to an instrument reading at 60000 and at 30000 bytes per second from a 4 KiB buffer, and
eight 2000-byte SysEx due at once; and bench/gen_smf.py's notes file for the spread of note
timing. The figures are the tests' own (what was read, what the buffer
dropped, when each byte reached it). The machine is emulated, so the ratios between the two
programs in one run are what counts.
"""

import os
import re
import shutil
import sys
import time

import common

HARNESS = os.path.join(common.ROOT, "tests", "alsa_vm")
GUEST = os.path.join(common.BENCH, "usb_guest.sh")
RUNS = [("song", "60000 B/s"), ("slow", "30000 B/s"), ("burst", "60000 B/s")]
PROGRAMS = (("app", "ours"), ("aplaymidi", "aplaymidi"))
SYSEX_BYTES = 65536


def harness():
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, HARNESS)
    import usb_vm  # the USB tests: machine, scenarios, judges
    import vm

    usb_vm.register()
    path, _ = common.ensure_input("notes")
    vm.TEST_FILES.append("notes")
    vm.TEST_FILE_SOURCES["notes"] = lambda: open(path, "rb").read()
    vm.BUNDLE_IN_IMAGE["notes"] = "opt/notes/Quillplay.app"
    vm.GUEST_SCRIPTS.append(GUEST)
    return vm, usb_vm


def scenario(program, run):
    return "usb_%s_%s" % (program, run)


def boot(vm):
    tests_bin = os.path.join(common.BUILD, "tests", "alsa_vm")
    programs = {}
    for name in ("alsa_vm_instrument", "aplaymidi", "aseqdump"):
        path = os.path.join(tests_bin, name) if name.startswith("alsa_vm") else shutil.which(name)
        if not path or not os.access(path, os.X_OK):
            sys.exit("bench: %s is missing (cmake --build --preset default; "
                     "tools/install-deps.sh --all)" % name)
        programs[name] = path
    scenarios = [scenario(p, r) for r, _ in RUNS + [("notes", "")] for p, _ in PROGRAMS]
    version, kernel = vm.pick_kernel()
    work = os.path.join(common.WORK, "usb-vm")
    os.makedirs(work, exist_ok=True)
    initrd = os.path.join(work, "initramfs-bench.cpio")
    vm.build_image(initrd, version, programs, common.BUNDLE, "usb")
    started = time.monotonic()
    console = vm.boot(kernel, initrd, scenarios, os.path.join(work, "console-bench.log"), 600)
    wall = time.monotonic() - started
    results, finished = vm.parse_console(console)
    missing = [s for s in scenarios if s not in finished]
    if missing:
        sys.exit("bench: the machine did not finish %s (see %s)" % (missing, work))
    ready = re.search(r"@@@ machine-ready ([0-9.]+)", console)
    return results, wall, float(ready.group(1)) if ready else float("nan")


def main():
    vm, usb_vm = harness()
    results, wall, ready = boot(vm)
    figures = {}
    for run, _ in RUNS:
        for program, _ in PROGRAMS:
            name = scenario(program, run)
            verdict = vm.Verdict(name, results[name])
            usb_vm.JUDGES[name](verdict, None)
            figures[program, run] = {k.split(".", 1)[1]: v for k, (v, _) in verdict.figures.items()}

    def cell(program, run, key, form="%s"):
        value = figures[program, run].get(key)
        return form % value if value is not None else "—"

    ideal = SYSEX_BYTES / vm.SYSEX_SPEED
    ours, peer = figures["app", "song"], figures["aplaymidi", "song"]
    burst = figures["app", "burst"]
    goals = [["goal", "figure", ""],
             ["64 KiB SysEx to the instrument within 10%% of 65536 / 60000 s (%.3f s)" % ideal,
              "%.3f s (aplaymidi: %.3f s, %.1f× longer)" % (
                  ours["sysex_seconds"], peer["sysex_seconds"],
                  peer["sysex_seconds"] / ours["sysex_seconds"]),
              common.goal(abs(ours["sysex_seconds"] - ideal) <= 0.1 * ideal)],
             ["nothing lost at 60000 B/s from 4 KiB (song and burst, ours)", "%d and %d B lost" % (
                 ours["bytes_expected"] - ours["bytes_read"],
                 burst["bytes_expected"] - burst["bytes_read"]),
              common.goal(ours["bytes_read"] == ours["bytes_expected"] and
                          burst["bytes_read"] == burst["bytes_expected"])]]

    rows = [["file", "instrument reads at", "program", "bytes read ÷ sent", "dropped by its full "
             "buffer (Overruns)", "lost before it", "SysEx time (first to last byte)",
             "SysEx rate", "note timing spread (p99 − p1)", "exit status"]]
    for run, rate in RUNS:
        for program, label in PROGRAMS:
            f = figures[program, run]
            lost_before = f["bytes_expected"] - f["bytes_read"] - f["overruns"]
            rows.append(["burst (8 × 2000 B at once)" if run == "burst" else "song, 64 KiB SysEx",
                         rate, label, "%d of %d" % (f["bytes_read"], f["bytes_expected"]),
                         "%d B" % f["overruns"], "%d B" % lost_before,
                         cell(program, run, "sysex_seconds", "%.3f s"),
                         cell(program, run, "sysex_rate", "%s B/s"),
                         cell(program, run, "timing_spread", "%s ms"),
                         str(results[scenario(program, run)].get(
                             program + ".status", b"").decode().strip())])

    def ratio(run, key, form):
        ours_value, peer_value = figures["app", run].get(key), figures["aplaymidi", run].get(key)
        return form % (ours_value / peer_value) if ours_value is not None and peer_value else "—"

    ratios = [["ours ÷ aplaymidi, same run", "song at 60000 B/s", "song at 30000 B/s", "burst",
               "notes file"],
              ["bytes read", *[ratio(r, "bytes_read", "%.3f") for r, _ in RUNS], ""],
              ["SysEx time", *[ratio(r, "sysex_seconds", "%.3f") for r, _ in RUNS], ""],
              ["note timing spread, song and burst",
               *[ratio(r, "timing_spread", "%.2f") for r, _ in RUNS], ""]]

    due = [(seconds, bytes.fromhex(message.replace(" ", "")))
           for seconds, message in common.read_due(common.ensure_input("notes")[0])]
    spread_rows = [["notes file to the instrument: arrival − due, less its median", "messages",
                    "first message", "1st pct", "99th pct", "max", "spread (p99 − p1)"]]
    spreads = {}
    for program, label in PROGRAMS:
        reading = usb_vm.Reading(results[scenario(program, "notes")].get("qm1.log", b""))
        deviations = usb_vm.timing_deviations(reading, due)
        middle = common.median(deviations)
        deviations = [d - middle for d in deviations]
        spreads[program] = common.percentile(deviations, 99) - common.percentile(deviations, 1)
        spread_rows.append([label, "%d of %d" % (len(deviations), len(due)),
                            common.us(deviations[0]), common.us(common.percentile(deviations, 1)),
                            common.us(common.percentile(deviations, 99)),
                            common.us(max(deviations)), common.us(spreads[program])])
    ratios.append(["note timing spread, notes file", "", "", "",
                   "%.2f" % (spreads["app"] / spreads["aplaymidi"]) if spreads["aplaymidi"]
                   else "—"])
    goals.append(["notes file to the instrument: spread ≤ aplaymidi's, same boot",
                  "%s against %s" % (common.us(spreads["app"]), common.us(spreads["aplaymidi"])),
                  common.goal(spreads["app"] <= spreads["aplaymidi"])])

    machine = [["the machine", "seconds"],
               ["boot, modules loaded (guest clock)", "%.1f" % ready],
               ["the whole run: boot, 8 plays, power-off (host clock)", "%.1f" % wall]]
    common.save("usb", "bench/usb.py", [goals, rows, spread_rows, ratios, machine], [
        "Song: %d B (notes, controllers, a pitch bend, a tempo change, one SysEx of %d B); burst: "
        "8 SysEx of 2000 B at tick 0, then a note; notes file: bench/gen_smf.py's, %d messages. "
        "Times are when the bytes reached the "
        "instrument's buffer (the gadget's `Rx bytes`), on the emulated machine's clock (qemu TCG); "
        "the spread is of the short messages not waiting behind a SysEx, each against its due "
        "time from the first message. \"Lost before it\" is what never reached the instrument: "
        "dropped on the host, in the sequencer's raw MIDI output buffer."
        % (ours["bytes_expected"], SYSEX_BYTES, len(due))])


if __name__ == "__main__":
    main()
