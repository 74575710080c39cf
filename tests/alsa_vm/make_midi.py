#!/usr/bin/env python3
"""Writes the virtual machine's test files and the bytes a destination must receive from them.

    make_midi.py NAME OUT.mid OUT.expected      NAME: test, stop_mid_sysex, quit_mid_sysex, usb
                                                or burst

Both at 120 beats per minute, with a long SysEx. Its data comes from a pseudo-random sequence, so
that pieces delivered twice, dropped or swapped never line up with the expected bytes by chance.
- test: a program change and a short note, a SysEx of 65536 bytes at beat 1 (1.09 s at 60000
  bytes per second), a controller at beat 1.5 (due while the SysEx is still going out, so it waits
  behind it), a note on another channel at beat 4, the end of the track at beat 5.
- stop_mid_notes: a held note and a short note every 12.5 ms, stopped at beat 2 while the notes of
  the next seconds are already handed over.
- stop_mid_sysex: a note that is never released and a SysEx of 131072 bytes (2.18 s), all at beat
  0, which is also the end of the track: the two-beat tail (1 s) is over long before the SysEx is,
  so the stop finds it in progress and the note sounding.
- quit_mid_sysex: the same, but the track ends at beat 8 (a span of 5 s), so that the program
  ends before the SysEx does only when it is told to quit.
- usb: notes on two channels, controllers, a pitch bend, a note-on of velocity 0 as a note-off, the
  65536-byte SysEx at beat 1 and a tempo change to 150 beats per minute at beat 4; it ends at beat 7
  (3.2 s), so the span is 4.0 s.
- burst: eight SysEx of 2000 bytes at beat 0, each with data of its own, then a note at beat 1 and
  the end of the track at beat 2.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
import smfwrite  # noqa: E402

DIVISION = 480
SECONDS_PER_BEAT = 0.5
SYSEX_BYTES = 65536  # F0, the data and F7, in the files "test" and "usb"
BURST_SYSEX_BYTES = 2000
BURST_SYSEX_COUNT = 8


def sysex_data(count, seed=0x2545F491):
    state = seed
    data = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append((state >> 16) & 0x7F)
    return bytes(data)


def sysex(size, seed=0x2545F491):
    """(bytes as the track holds them, bytes delivered) of a SysEx of size bytes."""
    body = sysex_data(size - 2, seed)
    return smfwrite.sysex(body + b"\xf7"), b"\xf0" + body + b"\xf7"


def tempo(tick=0, seconds_per_beat=SECONDS_PER_BEAT):
    return (tick, smfwrite.tempo(round(seconds_per_beat * 1e6)), b"")


def end_of_track(tick):
    return (tick, smfwrite.meta(0x2F, b""), b"")


def events(name):
    """(absolute tick, bytes as the track holds them, bytes delivered) in the track's order."""
    if name == "test":
        return [
            tempo(),
            (0, b"\xc0\x05", b"\xc0\x05"),
            (0, b"\x90\x3c\x64", b"\x90\x3c\x64"),
            (DIVISION // 2, b"\x80\x3c\x40", b"\x80\x3c\x40"),
            (DIVISION, *sysex(SYSEX_BYTES)),
            (DIVISION * 3 // 2, b"\xb0\x07\x64", b"\xb0\x07\x64"),
            (DIVISION * 4, b"\x91\x40\x50", b"\x91\x40\x50"),
            (DIVISION * 9 // 2, b"\x81\x40\x00", b"\x81\x40\x00"),
            end_of_track(DIVISION * 5),
        ]
    if name == "stop_mid_sysex":
        return [
            tempo(),
            (0, b"\x92\x45\x70", b"\x92\x45\x70"),
            (0, *sysex(2 * SYSEX_BYTES)),
            end_of_track(0),
        ]
    if name == "quit_mid_sysex":  # stop_mid_sysex with a long tail: only a quit ends it early
        return events("stop_mid_sysex")[:-1] + [end_of_track(DIVISION * 8)]
    if name == "usb":
        beat = DIVISION
        return [
            tempo(),
            (0, b"\xc0\x05", b"\xc0\x05"),
            (0, b"\xb0\x07\x64", b"\xb0\x07\x64"),
            (0, b"\x90\x3c\x64", b"\x90\x3c\x64"),
            (beat // 2, b"\x80\x3c\x40", b"\x80\x3c\x40"),
            (beat, *sysex(SYSEX_BYTES)),
            (beat * 3 // 2, b"\xb0\x07\x50", b"\xb0\x07\x50"),
            tempo(beat * 4, 0.4),
            (beat * 4, b"\xc1\x30", b"\xc1\x30"),
            (beat * 4, b"\x91\x40\x50", b"\x91\x40\x50"),
            (beat * 9 // 2, b"\x81\x40\x00", b"\x81\x40\x00"),
            (beat * 5, b"\xb1\x0a\x20", b"\xb1\x0a\x20"),
            (beat * 5, b"\xe1\x00\x48", b"\xe1\x00\x48"),
            (beat * 11 // 2, b"\x90\x43\x60", b"\x90\x43\x60"),
            (beat * 6, b"\x90\x43\x00", b"\x90\x43\x00"),
            (beat * 13 // 2, b"\x91\x45\x40", b"\x91\x45\x40"),
            (beat * 27 // 4, b"\x81\x45\x40", b"\x81\x45\x40"),
            end_of_track(beat * 7),
        ]
    if name == "stop_mid_notes":
        # A note held from the start, and a short note every 12.5 ms (12 ticks) for 4 s; the
        # player stops it at beat 2, with the notes of the next seconds handed over ahead.
        notes = [(0, b"\x91\x30\x50", b"\x91\x30\x50")]
        for index in range(320):
            key = 0x24 + index % 48
            notes.append((index * 12, bytes([0x90, key, 0x64]), bytes([0x90, key, 0x64])))
            notes.append((index * 12 + 6, bytes([0x80, key, 0x40]), bytes([0x80, key, 0x40])))
        return [tempo()] + sorted(notes, key=lambda event: event[0]) + [
            end_of_track(DIVISION * 8)]
    if name == "burst":
        return [tempo()] + [(0, *sysex(BURST_SYSEX_BYTES, seed=index + 1))
                            for index in range(BURST_SYSEX_COUNT)] + [
            (DIVISION, b"\x90\x48\x64", b"\x90\x48\x64"),
            (DIVISION * 3 // 2, b"\x80\x48\x40", b"\x80\x48\x40"),
            end_of_track(DIVISION * 2),
        ]
    raise ValueError(f"no test file {name}")


def seconds_at(name, tick):
    """Seconds from the start to a tick, through the file's tempo changes."""
    seconds, last_tick, per_beat = 0.0, 0, SECONDS_PER_BEAT
    for at, stored, _ in events(name):
        if at > tick:
            break
        if stored.startswith(b"\xff\x51"):
            seconds += (at - last_tick) / DIVISION * per_beat
            last_tick, per_beat = at, int.from_bytes(stored[3:6], "big") / 1e6
    return seconds + (tick - last_tick) / DIVISION * per_beat


def span_seconds(name):
    """The longest track plus two beats."""
    return seconds_at(name, events(name)[-1][0] + 2 * DIVISION)


def schedule(name):
    """(seconds from the start, bytes delivered) for every message."""
    return [(seconds_at(name, tick), delivered)
            for tick, _, delivered in events(name) if delivered]


def build(name):
    """(SMF bytes, the bytes the file's messages deliver)."""
    timed, last = [], 0
    for tick, stored, _ in events(name):
        timed.append((tick - last, stored))
        last = tick
    smf = smfwrite.smf(0, DIVISION, [smfwrite.track(timed, end=False)])  # events() ends the track
    return smf, b"".join(delivered for _, _, delivered in events(name))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_midi.py test|stop_mid_sysex|quit_mid_sysex|usb|burst "
                 "OUT.mid OUT.expected")
    smf, expected = build(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(smf)
    with open(sys.argv[3], "wb") as out:
        out.write(expected)


if __name__ == "__main__":
    main()
