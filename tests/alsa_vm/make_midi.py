#!/usr/bin/env python3
"""Writes the virtual machine's test file and the bytes a destination must receive from it.

    make_midi.py OUT.mid OUT.expected

The file, at 120 beats per minute: a program change and a short note, a SysEx of 65536 bytes at beat
1, a controller at beat 1.5 (while that SysEx is still going out at 60000 bytes per second, so it
waits behind it), a note on another channel at beat 4, and the end of the track at beat 5. The SysEx
data comes from a pseudo-random sequence, so that pieces delivered twice, dropped or swapped never
line up with the expected bytes by chance.
"""
import struct
import sys

DIVISION = 480
SECONDS_PER_BEAT = 0.5
SYSEX_BYTES = 65536  # F0, the data and F7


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


def events():
    """(absolute tick, bytes as the track holds them, bytes delivered) in the track's order."""
    body = sysex_data(SYSEX_BYTES - 2)
    tempo = struct.pack(">I", round(SECONDS_PER_BEAT * 1e6))[1:]
    return [
        (0, b"\xff\x51\x03" + tempo, b""),
        (0, b"\xc0\x05", b"\xc0\x05"),
        (0, b"\x90\x3c\x64", b"\x90\x3c\x64"),
        (DIVISION // 2, b"\x80\x3c\x40", b"\x80\x3c\x40"),
        (DIVISION, b"\xf0" + vlq(len(body) + 1) + body + b"\xf7", b"\xf0" + body + b"\xf7"),
        (DIVISION * 3 // 2, b"\xb0\x07\x64", b"\xb0\x07\x64"),
        (DIVISION * 4, b"\x91\x40\x50", b"\x91\x40\x50"),
        (DIVISION * 9 // 2, b"\x81\x40\x00", b"\x81\x40\x00"),
        (DIVISION * 5, b"\xff\x2f\x00", b""),
    ]


def schedule():
    """(seconds from the start, bytes delivered) for every message."""
    return [(tick / DIVISION * SECONDS_PER_BEAT, delivered)
            for tick, _, delivered in events() if delivered]


def build():
    """(SMF bytes, expected delivered bytes)."""
    track = bytearray()
    last = 0
    for tick, stored, _ in events():
        track += vlq(tick - last) + stored
        last = tick
    smf = b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION)
    smf += b"MTrk" + struct.pack(">I", len(track)) + track
    return smf, b"".join(delivered for _, _, delivered in events())


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_midi.py OUT.mid OUT.expected")
    smf, expected = build()
    with open(sys.argv[1], "wb") as out:
        out.write(smf)
    with open(sys.argv[2], "wb") as out:
        out.write(expected)


if __name__ == "__main__":
    main()
