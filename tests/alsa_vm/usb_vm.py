#!/usr/bin/env python3
"""Runs scenarios with a USB MIDI instrument inside the test machine and judges them.

    usb_vm.py [--bin DIR] [--bundle DIR] [--work DIR] [--figures FILE] NAME...

The machine of vm.py with the kernel's dummy USB host and device controllers and the configfs MIDI
gadget: our bytes go through the sequencer's client for the USB card, snd-usb-audio's USB-MIDI
packets and the USB controller to the gadget, whose raw MIDI input alsa_vm_instrument reads at an
instrument's rate from a buffer of an instrument's size. What a file must deliver is worked out
here, from the test's own writer (make_midi.py) or, for the shipped Resource.mid, with mido; never
with our reader. Options, groups and exit statuses as for vm.py.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import make_midi  # noqa: E402  (beside this script)
import usb_choices  # noqa: E402
import vm  # noqa: E402

RESOURCE_MID = vm.RESOURCE_MID
USB_PORT = "Quillmarsh MIDI 1"
RATE_TOLERANCE = 0.02
PIECE = 256  # bytes in the first SysEx piece, which goes out at once
INSTRUMENT_BUFFER = 4096  # as guest/usb.sh gives alsa_vm_instrument
SLOW_RATE = 30000  # bytes per second, the slow instrument's
UNPLUG_AFTER = {"usb_unplug_mid_sysex": 16384, "usb_unplug_mid_notes": 65550}
QUIT_SIGNAL_STATUS = 128 + 15  # SIGTERM quits, cleans up, then ends the program by the signal

MODULES = ["soundcore", "snd", "snd-timer", "snd-hrtimer", "snd-seq-device", "snd-seq",
           "snd-seq-dummy", "snd-rawmidi", "snd-seq-midi-event", "snd-seq-midi", "usb-common",
           "usbcore", "udc-core", "dummy-hcd", "snd-pcm", "mc", "snd-hwdep", "snd-usbmidi-lib",
           "snd-usb-audio", "configfs", "libcomposite", "usb-f-midi"]

GROUPS = {
    "usb": ["usb_list", "usb_app_song", "usb_app_slow", "usb_app_burst", "usb_app_resource",
            "usb_two", "usb_unplug_mid_sysex", "usb_unplug_mid_notes", "usb_sigterm_mid_sysex",
            "usb_sigterm_twice_mid_sysex", "usb_quit_mid_sysex", "usb_quit_twice_mid_sysex",
            "usb_quit_pedal"],
    "usb-peers": ["usb_aplaymidi_song", "usb_aplaymidi_slow", "usb_aplaymidi_burst"],
}
PLAYS = {  # scenario -> (program, file)
    "usb_app_song": ("app", "usb"), "usb_app_slow": ("app", "usb"),
    "usb_app_burst": ("app", "burst"), "usb_app_resource": ("app", "resource"),
    "usb_aplaymidi_song": ("aplaymidi", "usb"), "usb_aplaymidi_slow": ("aplaymidi", "usb"),
    "usb_aplaymidi_burst": ("aplaymidi", "burst"),
}


# ---------------------------------------------------------------------------------------------
# What a file must deliver, and when


def is_note_off(message):
    return len(message) == 3 and (message[0] & 0xF0 == 0x80 or
                                  (message[0] & 0xF0 == 0x90 and message[2] == 0))


def resource_schedule(span=False):
    """(seconds, bytes) of every message of Resource.mid, read with mido, in the order the player
    sends them: each track in its own order; of the tracks' next messages, the earliest first, at
    one tick a note-off first, then the lowest track. With span, the seconds of its longest track
    and two beats instead."""
    try:
        import mido  # Debian's python3-mido: CMake runs this script with the python3 that has it
    except ImportError as missing:
        raise ValueError("python3-mido is missing (tools/install-deps.sh installs it)") from missing

    song = mido.MidiFile(RESOURCE_MID)
    queues, tempos, longest = [], [], 0
    for track in song.tracks:
        tick, queue = 0, []
        for message in track:
            tick += message.time
            longest = max(longest, tick)
            if message.type == "set_tempo":
                tempos.append((tick, message.tempo))
            if not message.is_meta:
                queue.append((tick, bytes(message.bytes())))
        queues.append(queue)
    tempos.sort()
    events, heads = [], [0] * len(queues)
    while True:
        ready = [(queue[heads[i]][0], not is_note_off(queue[heads[i]][1]), i)
                 for i, queue in enumerate(queues) if heads[i] < len(queue)]
        if not ready:
            break
        _, _, track = min(ready)
        events.append(queues[track][heads[track]])
        heads[track] += 1

    def seconds(tick):
        total, last, tempo = 0.0, 0, 500000
        for at, new_tempo in tempos:
            if at > tick:
                break
            total += mido.tick2second(at - last, song.ticks_per_beat, tempo)
            last, tempo = at, new_tempo
        return total + mido.tick2second(tick - last, song.ticks_per_beat, tempo)

    if span:
        return seconds(longest + 2 * song.ticks_per_beat)
    return [(seconds(tick), data) for tick, data in events]


def schedule(name):
    if name == "resource":
        return resource_schedule()
    return make_midi.schedule(name)


def sounding_at_end(messages):
    """(channel, key) of the notes a schedule leaves sounding."""
    sounding = set()
    for message in messages:
        if len(message) == 3 and message[0] & 0xF0 in (0x80, 0x90):
            key = (message[0] & 0x0F, message[1])
            if is_note_off(message):
                sounding.discard(key)
            else:
                sounding.add(key)
    return sounding


def only_stop_note_offs(rest, sounding):
    """Whether bytes after the file's are note-offs, each for a different note left sounding."""
    released = set()
    for start in range(0, len(rest), 3):
        message = rest[start:start + 3]
        key = (message[0] & 0x0F, message[1]) if len(message) == 3 else None
        if not is_note_off(message) or key not in sounding or key in released:
            return False
        released.add(key)
    return True


# ---------------------------------------------------------------------------------------------
# What the instrument read, and when it arrived


class Reading:
    """An instrument's log: what it read, the arrivals at its buffer, the bytes it dropped."""

    def __init__(self, data):
        comments, self.entries = vm.virtual_log.parse(data.decode())
        self.got = b"".join(bytes_read for _, bytes_read in self.entries)
        self.rx, self.overruns, self.notes = [], 0, comments
        for comment in comments:
            fields = comment.split()
            if fields[0] == "rx":
                self.rx.append((float(fields[1]), int(fields[2])))
            elif fields[0] == "overruns" and len(fields) == 3:
                self.overruns = int(fields[2])

    def arrival(self, count):
        """When the buffer had received count bytes (read or dropped); None if it never did."""
        return next((stamp for stamp, received in self.rx if received >= count), None)


def sysex_spans(messages):
    """(first offset, offset after) of each SysEx in the bytes of a schedule."""
    spans, offset = [], 0
    for message in messages:
        if message[0] == 0xF0:
            spans.append((offset, offset + len(message)))
        offset += len(message)
    return spans


def sysex_rate(reading, start, end):
    """Bytes per second at which a SysEx reached the instrument after its first piece."""
    first, last = reading.arrival(start + PIECE), reading.arrival(end)
    if first is None or last is None or last <= first:
        return None
    return (end - start - PIECE) / (last - first)


def timing_deviations(reading, timed):
    """Each short message's arrival minus its due time, both from the first message, for the
    messages that do not wait behind a SysEx: due neither while one was arriving nor at its tick."""
    spans, offset, ends = sysex_spans(m for _, m in timed), 0, []
    for due, message in timed:
        offset += len(message)
        ends.append((due, message, offset))
    first = reading.arrival(1)
    windows = []
    for start, end in spans:
        due = next(d for d, _, o in ends if o > start)
        began, ended = reading.arrival(start + 1), reading.arrival(end)
        if began is None or ended is None:
            return []
        windows.append((due, due + (ended - began)))
    deviations = []
    for due, message, end in ends:
        if message[0] == 0xF0 or any(low <= due <= high for low, high in windows):
            continue
        arrived = reading.arrival(end)
        if arrived is not None:
            deviations.append((arrived - first) - (due - ends[0][0]))
    return deviations


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


# ---------------------------------------------------------------------------------------------
# Judging


def reading_of(verdict, name="qm1", log=None):
    verdict.check(verdict.status(name) == 0,
                  f"instrument {name} failed: {verdict.text(name + '.err').strip()!r}")
    return Reading(verdict.files.get(log or f"{name}.log", b""))


def record_play(verdict, reading, name):
    """Figures of one play: bytes read, lost and expected, SysEx rate, note timing."""
    timed = schedule(name)
    want = b"".join(m for _, m in timed)
    verdict.figure("bytes_expected", len(want), "bytes")
    verdict.figure("bytes_read", len(reading.got), "bytes")
    verdict.figure("overruns", reading.overruns, "bytes")
    verdict.figure("complete_in_order", int(reading.got[:len(want)] == want), "bool")
    rates = [sysex_rate(reading, start, end) for start, end in sysex_spans(m for _, m in timed)
             if end - start > 8 * PIECE]
    if rates and rates[0]:
        verdict.figure("sysex_rate", round(rates[0]), "bytes/s")
    spans = sysex_spans(m for _, m in timed)
    if spans and reading.arrival(spans[-1][1]) and reading.arrival(spans[0][0] + 1):
        verdict.figure("sysex_seconds", round(
            reading.arrival(spans[-1][1]) - reading.arrival(spans[0][0] + 1), 3), "s")
    deviations = timing_deviations(reading, timed)
    if deviations:
        middle = percentile(deviations, 0.5)
        verdict.figure("timing_spread", round(
            (percentile(deviations, 0.99) - percentile(deviations, 0.01)) * 1000, 1), "ms")
        verdict.figure("worst_timing_error", round(max(deviations, key=abs) * 1000, 1), "ms")
        verdict.figure("worst_from_median", round(
            max((d - middle for d in deviations), key=abs) * 1000, 1), "ms")
    return timed, want, rates, deviations


def expect_delivery(verdict, reading, timed, want):
    """Every byte in order, nothing dropped; after them only the stop's note-offs."""
    got = reading.got
    verdict.check(reading.overruns == 0, f"the instrument's buffer overran by {reading.overruns} "
                                         "bytes")
    if verdict.check(got[:len(want)] == want,
                     f"the instrument read {len(got)} bytes, expected {len(want)}; first "
                     f"difference at offset {vm.first_difference(got, want)}"):
        rest = got[len(want):]
        verdict.check(only_stop_note_offs(rest, sounding_at_end(m for _, m in timed)),
                      f"after the file's bytes came {rest.hex(' ')!r}, not note-offs for notes "
                      "left sounding")


def expect_span(verdict, program, name):
    seconds = verdict.duration(program)
    span = resource_schedule(span=True) if name == "resource" else make_midi.span_seconds(name)
    verdict.check(span - 0.5 <= seconds <= span + 10,
                  f"{program} ran {seconds:.2f} s; the span is {span:.2f} s")
    verdict.figure("duration", round(seconds, 2), "s")


def judge_usb_list(verdict, _want):
    verdict.expect_clean_exit("lister")
    names = [line.split("\t", 1)[1] for line in verdict.text("lister.out").splitlines()
             if "\t" in line]
    peers = [line[42:] for line in verdict.text("aplaymidi-l.out").splitlines()[1:]
             if not line.lstrip().startswith("0:")]
    verdict.check(names == peers, f"listed {names}; aplaymidi -l lists {peers}")
    verdict.check("Midi Through Port-0" in names and USB_PORT in names and len(names) >= 3,
                  f"expected Midi Through Port-0, the gadget's own port and {USB_PORT} in {names}")


def judge_play(verdict, _want):
    """Ours: every byte in order, nothing dropped, SysEx at 60000 B/s ± 2%, notes on time."""
    program, name = PLAYS[verdict.scenario]
    reading = reading_of(verdict)
    timed, want, rates, deviations = record_play(verdict, reading, name)
    verdict.expect_clean_exit(program)
    verdict.check(not verdict.text(program + ".err").strip(),
                  f"standard error: {verdict.text(program + '.err').strip()!r}")
    expect_delivery(verdict, reading, timed, want)
    for rate in rates:
        verdict.check(rate is not None and abs(rate - vm.SYSEX_SPEED) <=
                      RATE_TOLERANCE * vm.SYSEX_SPEED,
                      f"SysEx reached the instrument at {rate} bytes/s, not {vm.SYSEX_SPEED} ± 2%")
    worst = max(deviations, key=abs, default=0.0)
    verdict.check(abs(worst) <= vm.MESSAGE_TIME_TOLERANCE,
                  f"a message arrived {worst * 1000:.0f} ms from its time")
    expect_span(verdict, program, name)


def predicted_loss(size, rate, buffer=INSTRUMENT_BUFFER):
    """Bytes of a SysEx sent at the SysEx speed that an instrument reading at rate from a buffer
    of that size must drop: what arrives beyond what it reads in the time, less what it holds."""
    return max(0, round(size - buffer - rate * size / vm.SYSEX_SPEED))


def judge_slow(verdict, _want):
    """An instrument that reads at half the SysEx speed. Ours: the bytes its full buffer cannot
    take are lost, as many as predicted_loss says, all from the end of the long SysEx and the
    message behind it; the rest arrives; the program cannot tell."""
    program, name = PLAYS[verdict.scenario]
    reading = reading_of(verdict)
    _, want, _, _ = record_play(verdict, reading, name)
    got = reading.got
    lost = len(want) - len(got)
    verdict.figure("bytes_lost", lost, "bytes")
    verdict.check(lost == reading.overruns,
                  f"{lost} bytes missing, but {reading.overruns} overruns")
    if program != "app":
        verdict.figure("duration", round(verdict.duration(program), 2), "s")
        return
    expect_span(verdict, program, name)
    verdict.expect_clean_exit(program)
    timed = make_midi.schedule(name)
    (start, end), = sysex_spans(m for _, m in timed)
    predicted = predicted_loss(end - start, SLOW_RATE)
    verdict.figure("bytes_lost_predicted", predicted, "bytes")
    verdict.check(abs(lost - predicted) <= RATE_TOLERANCE * (end - start),
                  f"{lost} bytes lost; {predicted} predicted")
    behind = len(timed[next(i for i, (_, m) in enumerate(timed) if m[0] == 0xF0) + 1][1])
    verdict.check(got[:start + 1] == want[:start + 1] and got.endswith(want[end + behind:]),
                  "bytes were lost outside the SysEx and the message behind it")


def judge_peer(verdict, _want):
    """aplaymidi: figures beside ours, never a pass or fail."""
    _, name = PLAYS[verdict.scenario]
    reading = reading_of(verdict)
    _, want, _, _ = record_play(verdict, reading, name)
    verdict.figure("bytes_lost", len(want) - len(reading.got), "bytes")
    verdict.figure("exit_status", verdict.status("aplaymidi"), "")
    verdict.figure("duration", round(verdict.duration("aplaymidi"), 2), "s")


def judge_two(verdict, _want):
    """Two Quillmarsh instruments: the last one plays the song, the first gets nothing, and
    quillplay --list shows both, marking the last."""
    verdict.expect_clean_exit("lister")
    names = [line.split("\t", 1)[1] for line in verdict.text("lister.out").splitlines()
             if "\t" in line]
    verdict.check(names.count(USB_PORT) == 2, f"expected two {USB_PORT} in {names}")
    # aplaymidi -l: "%3d:%-3d  %-32.32s %s" (client:port, client name, port name).
    addresses = [line.split()[0] for line in verdict.text("aplaymidi-l.out").splitlines()[1:]
                 if line[42:] == USB_PORT]
    last_plugged = max(addresses, key=lambda address: int(address.split(":")[0]), default="")
    verdict.expect_clean_exit("list")
    listed = verdict.text("list.out").splitlines()
    marked = [line.split()[1:] for line in listed[:-1] if line.startswith("* ")]
    verdict.check(sum(line.endswith(USB_PORT) for line in listed[:-1]) == 2 and
                  marked == [[last_plugged, *USB_PORT.split()]] and
                  listed[-1].startswith(f"* plays to {USB_PORT} "),
                  f"quillplay --list did not show both and mark {last_plugged}: {listed!r}")
    verdict.expect_clean_exit("app")
    first, last = reading_of(verdict, "qm1"), reading_of(verdict, "qm2")
    timed = make_midi.schedule("burst")
    verdict.check(not first.got, f"the first instrument got {len(first.got)} bytes")
    expect_delivery(verdict, last, timed, b"".join(m for _, m in timed))
    verdict.figure("bytes_to_last", len(last.got), "bytes")
    verdict.figure("bytes_to_first", len(first.got), "bytes")


def judge_unplug(verdict, _want):
    """Pulled out mid-song: one line on standard error, the program ends after the span with
    status 1, since the song did not arrive whole; plugged in again, the next run plays every
    byte."""
    want = b"".join(m for _, m in make_midi.schedule("usb"))
    gone = reading_of(verdict, log="unplugged.log")
    after = UNPLUG_AFTER[verdict.scenario]
    verdict.check(len(gone.got) >= after and want.startswith(gone.got),
                  f"before the unplug the instrument read {len(gone.got)} bytes, not a prefix of "
                  f"the file's of at least {after}")
    verdict.check(any(n.startswith("quit after") for n in gone.notes), "the instrument never quit")
    verdict.expect_clean_exit("app", want=1)
    lines = verdict.text("app.err").splitlines()
    verdict.check(len(lines) == 1 and lines[0].startswith(f"quillplay: {USB_PORT}: "),
                  f"expected one line about {USB_PORT} on standard error, got {lines!r}")
    expect_span(verdict, "app", "usb")
    unplugged = float(verdict.text("unplugged.at") or 0)
    verdict.figure("unplugged_at", round(unplugged - float(verdict.text("app.start")), 2), "s")
    verdict.figure("bytes_before_unplug", len(gone.got), "bytes")

    again = reading_of(verdict)
    timed = make_midi.schedule("usb")
    verdict.expect_clean_exit("app-again")
    verdict.check(not verdict.text("app-again.err").strip(),
                  f"the next run wrote {verdict.text('app-again.err').strip()!r}")
    expect_delivery(verdict, again, timed, want)
    expect_span(verdict, "app-again", "usb")


def judge_quit_mid_sysex(verdict, _want):
    """Quitting mid-SysEx (SIGTERM, or `q` at the terminal): the SysEx is finished, then the note
    left sounding is released. Quitting a second time gives the rest of the SysEx up: it is ended
    with F7 at once, and the note is still released."""
    signal = "sigterm" in verdict.scenario
    twice = "twice" in verdict.scenario
    if signal:
        verdict.check("Quillplay" in verdict.text("signalled.cmdline"),
                      f"signalled {verdict.text('signalled.cmdline')!r}, not the program")
        quit_at = float(verdict.text("signalled.at") or 0)
    else:
        typed = re.search(r"typed at ([0-9.]+)", verdict.text("app.err"))
        quit_at = float(typed.group(1)) if typed else 0
    status = verdict.status("app")
    verdict.check(status == (QUIT_SIGNAL_STATUS if signal else 0),
                  f"app exited with status {status}; its standard error: "
                  f"{verdict.text('app.err')!r}")
    reading = reading_of(verdict)
    timed = make_midi.schedule("quit_mid_sysex")
    want = b"".join(m for _, m in timed)
    (start, end), = sysex_spans(m for _, m in timed)
    began, ended = reading.arrival(start + 1), reading.arrival(end)
    verdict.check(began is not None and began < quit_at and (ended is None or ended > quit_at),
                  "the quit did not come while the SysEx was arriving")
    seconds, span = verdict.duration("app"), make_midi.span_seconds("quit_mid_sysex")
    verdict.check(seconds < span - 1, f"the program ran {seconds:.2f} s: it did not quit early "
                                      f"(the span is {span} s)")
    verdict.figure("quit_after", round(quit_at - float(verdict.text("app.start")), 2), "s")
    verdict.figure("duration", round(seconds, 2), "s")
    if not twice:
        verdict.check(reading.got[len(want):] != b"", "no note-off after the SysEx")
        expect_delivery(verdict, reading, timed, want)
        return
    got = reading.got
    cut = got.find(b"\xf7", start)
    verdict.check(reading.overruns == 0, f"the buffer overran by {reading.overruns} bytes")
    if verdict.check(start < cut < end - 1 and got[:cut] == want[:cut],
                     f"the SysEx was not given up with F7 part way: {len(got)} bytes read, F7 at "
                     f"{cut}, the whole SysEx ends at {end}"):
        rest = got[cut + 1:]
        verdict.check(rest and only_stop_note_offs(rest, sounding_at_end(m for _, m in timed)),
                      f"after the F7 came {rest.hex(' ')!r}, not the note-off")
        verdict.figure("sysex_bytes_sent", cut + 1 - start, "bytes")
    if not signal:
        verdict.check("Finishing the SysEx" in verdict.text("app.out"),
                      "the terminal never showed the SysEx being finished")


def judge_quit_pedal(verdict, _want):
    """Resource.mid quit by `q` 2 s in, with the sustain pedal of its second channel down: the
    instrument reads the song so far, note-offs until no note sounds, then that pedal released
    and nothing else."""
    verdict.expect_clean_exit("app")
    reading = reading_of(verdict)
    played = b""
    messages = []
    for _, message in resource_schedule():
        if not reading.got.startswith(played + message):
            break
        played += message
        messages.append(message)
    rest = reading.got[len(played):]
    release = b"\xb1\x40\x00"
    verdict.check(vm.held_controls(messages) == {(1, 64): 0x7F},
                  f"at the quit the song held {vm.held_controls(messages)}, not the sustain pedal")
    verdict.check(reading.overruns == 0, f"the buffer overran by {reading.overruns} bytes")
    # The note-offs: the stop's, and the song's own that were on the schedule already.
    after = [rest[start:start + 3] for start in range(0, len(rest), 3)]
    verdict.check(len(after) > 1 and after[-1] == release and all(map(is_note_off, after[:-1])),
                  f"after the song's bytes came {rest.hex(' ')!r}, not note-offs then "
                  f"{release.hex(' ')}")
    verdict.check(not sounding_at_end(messages + after), "notes left sounding")
    seconds = verdict.duration("app")
    verdict.check(seconds < 5, f"the program ran {seconds:.2f} s after a quit at 2 s")
    verdict.figure("duration", round(seconds, 2), "s")


JUDGES = {
    "usb_list": judge_usb_list,
    "usb_app_song": judge_play, "usb_app_burst": judge_play, "usb_app_resource": judge_play,
    "usb_app_slow": judge_slow, "usb_aplaymidi_slow": judge_slow,
    "usb_aplaymidi_song": judge_peer, "usb_aplaymidi_burst": judge_peer,
    "usb_two": judge_two,
    "usb_unplug_mid_sysex": judge_unplug, "usb_unplug_mid_notes": judge_unplug,
    "usb_sigterm_mid_sysex": judge_quit_mid_sysex, "usb_quit_mid_sysex": judge_quit_mid_sysex,
    "usb_sigterm_twice_mid_sysex": judge_quit_mid_sysex,
    "usb_quit_twice_mid_sysex": judge_quit_mid_sysex,
    "usb_quit_pedal": judge_quit_pedal,
}
NEEDS = {scenario: ["alsa_vm_instrument"] + (["alsa_vm_lister"] if scenario in (
    "usb_list", "usb_two") else []) + (["bundle"] if not scenario.startswith("usb_aplaymidi")
                                       and scenario != "usb_list" else [])
         for scenario in JUDGES}
NEEDS["usb_two"].append("quillplay=../../tools/quillplay/quillplay")  # the installed command
NEEDS["usb_quit_mid_sysex"].append("alsa_vm_pty")
NEEDS["usb_quit_twice_mid_sysex"].append("alsa_vm_pty")
NEEDS["usb_quit_pedal"].append("alsa_vm_pty")


def register():
    """Adds the machine, its files and its scenarios to vm.py's."""
    vm.MACHINES["usb"] = MODULES
    vm.MODULE_PARAMETERS["dummy-hcd"] = ["num=2"]  # a second controller for a second instrument
    vm.GUEST_SCRIPTS.append("usb.sh")
    for name in ["usb", "burst", "quit_mid_sysex"]:
        vm.TEST_FILES.append(name)
        vm.BUNDLE_IN_IMAGE[name] = f"opt/{name}/Quillplay.app"
    vm.GROUPS.update(GROUPS)
    vm.JUDGES.update(JUDGES)
    vm.NEEDS.update(NEEDS)
    vm.SCENARIO_MACHINE.update({scenario: "usb" for scenario in JUDGES})


if __name__ == "__main__":
    register()
    usb_choices.register(sys.modules[__name__])
    sys.exit(vm.main())
