#!/usr/bin/env python3
"""Writes the virtual machine's test files and the bytes a destination must receive from them.

    make_midi.py NAME OUT.mid OUT.expected      NAME: test or stop_mid_sysex

Both at 120 beats per minute, with a long SysEx. Its data comes from a pseudo-random sequence, so
that pieces delivered twice, dropped or swapped never line up with the expected bytes by chance.
- test: a program change and a short note, a SysEx of 65536 bytes at beat 1 (1.09 s at 60000
  bytes per second), a controller at beat 1.5 (due while the SysEx is still going out, so it waits
  behind it), a note on another channel at beat 4, the end of the track at beat 5.
- stop_mid_sysex: a note that is never released and a SysEx of 131072 bytes (2.18 s), all at beat
  0, which is also the end of the track: the two-beat tail (1 s) is over long before the SysEx is,
  so the stop finds it in progress and the note sounding.
"""
import struct
import sys

DIVISION = 480
SECONDS_PER_BEAT = 0.5
SYSEX_BYTES = 65536  # F0, the data and F7, in the file "test"


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def sysex_data(count):
    state = 0x2545F491
    data = bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append((state >> 16) & 0x7F)
    return bytes(data)


def sysex(size):
    """(bytes as the track holds them, bytes delivered) of a SysEx of size bytes."""
    body = sysex_data(size - 2)
    return b"\xf0" + vlq(len(body) + 1) + body + b"\xf7", b"\xf0" + body + b"\xf7"


def tempo():
    return (0, b"\xff\x51\x03" + struct.pack(">I", round(SECONDS_PER_BEAT * 1e6))[1:], b"")


def end_of_track(tick):
    return (tick, b"\xff\x2f\x00", b"")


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
    raise ValueError(f"no test file {name}")


def span_seconds(name):
    """The longest track plus two beats."""
    return (events(name)[-1][0] / DIVISION + 2) * SECONDS_PER_BEAT


def schedule(name):
    """(seconds from the start, bytes delivered) for every message."""
    return [(tick / DIVISION * SECONDS_PER_BEAT, delivered)
            for tick, _, delivered in events(name) if delivered]


def build(name):
    """(SMF bytes, the bytes the file's messages deliver)."""
    track = bytearray()
    last = 0
    for tick, stored, _ in events(name):
        track += vlq(tick - last) + stored
        last = tick
    smf = b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION)
    smf += b"MTrk" + struct.pack(">I", len(track)) + track
    return smf, b"".join(delivered for _, _, delivered in events(name))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_midi.py test|stop_mid_sysex OUT.mid OUT.expected")
    smf, expected = build(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(smf)
    with open(sys.argv[3], "wb") as out:
        out.write(expected)


if __name__ == "__main__":
    main()
