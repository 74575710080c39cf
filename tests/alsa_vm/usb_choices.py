"""Scenarios of the user's choices with the USB instrument of usb_vm.py: the destination chosen by
--port on the real sequencer, and a slow instrument's SysEx speed and pause, through the installed
quillplay command. Registered by usb_vm.py."""
import re

import make_midi
import vm

USB_PORT = "Quillmarsh MIDI 1"
SLOW_RATE = 30000
RATE_TOLERANCE = 0.02
CATCH_UP_PIECES = 4  # how far the pacer catches up within a burst
GAP = 0.040
USB_FRAME = 0.001
PIECE_TIME = 256 / vm.SYSEX_SPEED  # the pacer's piece at the program's speed
INSTRUMENT_TICK = 0.002  # how often alsa_vm_instrument notes what reached its buffer
# The emulated machine's USB controller delivers a piece up to this much later than the one before
# it at times (48.7 ms was measured once where 47.3 ms is the bound without it).
USB_JITTER = 0.003

GROUPS = {"usb-choices": ["usb_port", "usb_sysex_speed", "usb_sysex_speed_settings",
                          "usb_sysex_gap", "usb_syx", "usb_three_files", "usb_reset"]}
GS_RESET = bytes.fromhex("f0 41 10 42 12 40 00 7f 00 41 f7")
RESET_WAIT = 0.100
FILE_GAP = 0.5


def dump_messages():
    """A dump as such files hold them: messages of different sizes, one of 16 KiB."""
    sizes = [9, 300, 16384, 2000, 120, 4000]
    return [make_midi.sysex(size, seed=index + 7)[1] for index, size in enumerate(sizes)]


def listing(verdict, name):
    """The starred lines of a --list, as (address, name), and its last line."""
    lines = verdict.text(f"{name}.out").splitlines()
    marked = [tuple(line[2:].split(None, 1)) for line in lines[:-1] if line.startswith("* ")]
    return marked, lines[-1] if lines else ""


def judge_port(usb):
    def judge(verdict, _want):
        address = verdict.text("address").strip()
        verdict.check(address.count(":") == 1, f"no address for {USB_PORT}: {address!r}")
        for name, chosen in (("list-address", (address, USB_PORT)),
                             ("list-name", (address, USB_PORT)),
                             ("list-client", (address, USB_PORT))):
            verdict.expect_clean_exit(name)
            marked, last = listing(verdict, name)
            verdict.check(marked == [chosen] and last == f"* plays to {USB_PORT} (chosen by --port)",
                          f"{name}: {verdict.text(name + '.out')!r}")
        verdict.expect_clean_exit("list-through")
        marked, last = listing(verdict, "list-through")
        verdict.check([m[1] for m in marked] == ["Midi Through Port-0"],
                      f"list-through: {verdict.text('list-through.out')!r}")

        first, second = usb.reading_of(verdict, "qm1"), usb.reading_of(verdict, "qm2")
        timed = make_midi.schedule("burst")
        want = b"".join(m for _, m in timed)
        for name in ("through", "by-address"):
            verdict.check(verdict.status(name) == 0,
                          f"{name} exited with {verdict.status(name)}: {verdict.text(name + '.err')!r}")
        # Only the run by address reached the instrument; Midi Through took the other.
        usb.expect_delivery(verdict, first, timed, want)
        verdict.figure("bytes_to_chosen", len(first.got), "bytes")
        # The one line lists the two that match, or all when none does.
        for name, problem, listed in (
                ("ambiguous", f'quillplay: --port "{USB_PORT}" matches 2 destinations: ',
                 [f'"{USB_PORT}" (client "Quillmarsh")'] * 2),
                ("missing", 'quillplay: --port "Organ" matches no destination; the destinations '
                            'are: ', ['"Midi Through Port-0"', f'"{USB_PORT}"'])):
            err = verdict.text(name + ".err")
            verdict.check(verdict.status(name) == 1 and err.startswith(problem) and
                          err.count("\n") == 1 and
                          all(err.count(each) >= listed.count(each) for each in listed),
                          f"{name}: status {verdict.status(name)}, {err!r}")
        verdict.check(not second.got, f"the second instrument got {len(second.got)} bytes")
    return judge


def judge_sysex_speed(usb):
    """Told its speed, an instrument reading at 30000 bytes/s loses nothing of the 64 KiB SysEx,
    which arrives at 30000 bytes/s ± 2%."""
    def judge(verdict, _want):
        reading = usb.reading_of(verdict)
        timed, want, rates, _ = usb.record_play(verdict, reading, "usb")
        verdict.expect_clean_exit("app")
        verdict.check(not verdict.text("app.err").strip(),
                      f"standard error: {verdict.text('app.err').strip()!r}")
        usb.expect_delivery(verdict, reading, timed, want)
        verdict.check(rates and all(rate is not None and abs(rate - SLOW_RATE) <=
                                    RATE_TOLERANCE * SLOW_RATE for rate in rates),
                      f"SysEx reached the instrument at {rates} bytes/s, not {SLOW_RATE} ± 2%")
    return judge


def judge_sysex_gap(usb):
    """After each SysEx's F7 the instrument hears nothing for 40 ms or more, and not more than
    40 ms, one USB frame and the pacer's piece (within the instrument's tick, its resolution, and
    the emulated USB controller's jitter either way)."""
    def judge(verdict, _want):
        reading = usb.reading_of(verdict)
        timed, want, _, _ = usb.record_play(verdict, reading, "burst")
        verdict.expect_clean_exit("app")
        usb.expect_delivery(verdict, reading, timed, want)
        spans = usb.sysex_spans(m for _, m in timed)
        gaps = []
        for (_, end), (start, _) in zip(spans, spans[1:]):
            ended, began = reading.arrival(end), reading.arrival(start + 1)
            if ended is not None and began is not None:
                gaps.append(began - ended)
        # The instrument notes arrivals at its ticks, so a gap reads up to a tick short or long;
        # and an F7 piece the USB controller delivers late shortens the gap after it as much.
        least = GAP - INSTRUMENT_TICK - USB_JITTER
        most = GAP + USB_FRAME + PIECE_TIME + INSTRUMENT_TICK + USB_JITTER
        verdict.check(len(gaps) == len(spans) - 1, f"gaps measured: {gaps}")
        if gaps:
            verdict.figure("gap_min", round(min(gaps) * 1000, 1), "ms")
            verdict.figure("gap_max", round(max(gaps) * 1000, 1), "ms")
            verdict.check(min(gaps) >= least and max(gaps) <= most,
                          f"gaps of {[round(g * 1000, 1) for g in gaps]} ms, not from "
                          f"{least * 1000:.0f} to {most * 1000:.1f} ms")
    return judge


def judge_syx(usb):
    """Every message of the dump arrives whole and in order, none lost; the cut one is refused
    with its offset and sends nothing."""
    def judge(verdict, _want):
        reading = usb.reading_of(verdict)
        want = b"".join(dump_messages())
        verdict.expect_clean_exit("app")
        verdict.check(reading.overruns == 0, f"the buffer overran by {reading.overruns} bytes")
        verdict.check(reading.got == want,
                      f"the instrument read {len(reading.got)} bytes, expected {len(want)}; "
                      f"first difference at {vm.first_difference(reading.got, want)}")
        verdict.figure("bytes_read", len(reading.got), "bytes")
        rate = usb.sysex_rate(reading, 309, 309 + 16384)
        if rate:
            verdict.figure("sysex_rate", round(rate), "bytes/s")
        # Each message of a dump follows the one before without a pause, so it continues the
        # pacer's burst: one that starts late catches up by up to CATCH_UP_PIECES pieces, which
        # the instrument's 4 KiB buffer takes whole. That, and the controller's jitter, is all
        # the message may gain on the pace.
        window = 16384 - 256
        shortest = (window - CATCH_UP_PIECES * 256) / vm.SYSEX_SPEED - USB_JITTER
        verdict.check(rate is not None and (1 - RATE_TOLERANCE) * vm.SYSEX_SPEED <= rate <=
                      window / shortest, f"the 16 KiB message came at {rate} bytes/s")
        err = verdict.text("cut.err")
        verdict.check(verdict.status("cut") == 1 and err.startswith(
            f"quillplay: /opt/qp/data/cut.syx: ends inside a SysEx message (begun at "
            f"{hex(len(want) - 4000)}) at offset {hex(len(want) - 1)}\n"),
                      f"cut: status {verdict.status('cut')}, {err!r}")
    return judge


def judge_three_files(usb):
    """Three files arrive in order, each byte-exact, the second starting the file gap after the
    first has ended; three with a bad last one send nothing."""
    def judge(verdict, _want):
        reading = usb.reading_of(verdict)
        parts = [b"".join(m for _, m in make_midi.schedule("burst")), b"".join(dump_messages()),
                 b"".join(m for _, m in make_midi.schedule("test"))]
        want = b"".join(parts)
        verdict.expect_clean_exit("app")
        verdict.check(reading.overruns == 0, f"the buffer overran by {reading.overruns} bytes")
        verdict.check(reading.got == want,
                      f"the instrument read {len(reading.got)} bytes, expected {len(want)}; "
                      f"first difference at {vm.first_difference(reading.got, want)}")
        first, second = reading.arrival(1), reading.arrival(len(parts[0]) + 1)
        if first is not None and second is not None:
            # burst.mid lasts two beats, a second; its first SysEx is due at its start.
            apart = second - first
            verdict.figure("second_file_after_first", round(apart, 3), "s")
            verdict.check(make_midi.span_seconds("burst") - 1.0 + FILE_GAP - 0.01 <= apart <=
                          make_midi.span_seconds("burst") - 1.0 + FILE_GAP + 0.1,
                          f"the second file began {apart:.3f} s after the first")
        err = verdict.text("bad.err")
        verdict.check(verdict.status("bad") == 1 and err.startswith(
            "quillplay: /opt/qp/data/cut.syx: ends inside") and err.count("\n") == 1,
                      f"bad: status {verdict.status('bad')}, {err!r}")
    return judge


TRACE = re.compile(r"^quillplay: [^:]+: due ([0-9.]+) s, handed over ([0-9.]+) s \(-?[0-9.]+ ms "
                   r"late\): ([0-9a-f ]+)")
# The first bytes through a freshly opened USB port reach the instrument later than the next (7
# and 15 ms after they were handed over were seen in the emulated machine), which shortens the
# wait as the instrument sees it.
FIRST_TRANSFER = 0.020


def judge_reset(usb):
    """The GS reset arrives first, then the song whole; the song's first event is due the wait
    after the reset is through, and reaches the instrument no earlier than that wait after the
    reset, less what its first transfer may take."""
    def judge(verdict, _want):
        reading = usb.reading_of(verdict)
        song = b"".join(m for _, m in make_midi.schedule("test"))
        verdict.expect_clean_exit("app")
        verdict.check(reading.got == GS_RESET + song,
                      f"the instrument read {reading.got[:16].hex(' ')}... ({len(reading.got)} "
                      f"bytes), not the reset and the song")
        traced = [TRACE.match(line) for line in verdict.text("app.err").splitlines()]
        traced = [m for m in traced if m]
        if verdict.check(len(traced) >= 2 and traced[0].group(3).startswith("f0 41 10 42"),
                         f"the trace does not begin with the reset: {verdict.text('app.err')!r}"):
            after = float(traced[1].group(1)) - float(traced[0].group(1))
            verdict.figure("first_event_due_after_reset", round(after * 1000, 1), "ms")
            verdict.figure("reset_handed_over_late", round(
                (float(traced[0].group(2)) - float(traced[0].group(1))) * 1000, 1), "ms")
            verdict.check(after >= RESET_WAIT + len(GS_RESET) / vm.SYSEX_SPEED,
                          f"the song's first event was due {after * 1000:.1f} ms after the reset")
        reset_in, first = reading.arrival(len(GS_RESET)), reading.arrival(len(GS_RESET) + 1)
        if reset_in is not None and first is not None:
            verdict.figure("first_event_after_reset", round((first - reset_in) * 1000, 1), "ms")
            verdict.check(first - reset_in >= RESET_WAIT - FIRST_TRANSFER - INSTRUMENT_TICK,
                          f"the song began {(first - reset_in) * 1000:.1f} ms after the reset")
    return judge


def register(usb):
    """Adds these scenarios to vm.py's, with the installed command and its bundle."""
    vm.GUEST_SCRIPTS.append("choices.sh")
    vm.TEST_FILES.append("installed")
    vm.TEST_FILE_SOURCES["installed"] = lambda: make_midi.build("burst")[0]
    vm.BUNDLE_IN_IMAGE["installed"] = "opt/qp/lib/quillplay/Quillplay.app"
    vm.DATA_FILES["dump.syx"] = lambda: b"".join(dump_messages())
    vm.DATA_FILES["cut.syx"] = lambda: b"".join(dump_messages())[:-1]
    vm.GROUPS.update(GROUPS)
    judges = {"usb_port": judge_port(usb), "usb_sysex_speed": judge_sysex_speed(usb),
              "usb_sysex_speed_settings": judge_sysex_speed(usb),
              "usb_sysex_gap": judge_sysex_gap(usb), "usb_syx": judge_syx(usb),
              "usb_three_files": judge_three_files(usb), "usb_reset": judge_reset(usb)}
    vm.JUDGES.update(judges)
    for scenario in judges:
        vm.NEEDS[scenario] = ["alsa_vm_instrument", "bundle",
                              "quillplay=../../tools/quillplay/quillplay"]
        vm.SCENARIO_MACHINE[scenario] = "usb"
