#!/usr/bin/env python3
"""Writes Resource.mid, the short piece the bundle plays, byte for byte.

A tune in F major for flute, piano, bass and strings, about 22 seconds long: a one-beat pickup bar, a
first phrase at 100 BPM, a second, brighter phrase at 112 BPM with the strings joining, and a final bar
that slows down. The flute track opens with the "GM System On" SysEx; every track sets itself up an
eighth note later and plays from half a beat on.

Usage: make_resource_mid.py [OUTPUT]   (default: Resource.mid beside this script)
"""

import pathlib
import struct
import sys

DIVISION = 480  # ticks per quarter note
BEAT = DIVISION
BAR = 4 * BEAT
PICKUP = BEAT  # the pickup bar is one beat long
SETUP_TICK = BEAT // 4  # after GM System On, before the first note
FIRST_NOTE_TICK = BEAT // 2
END_TICK = PICKUP + 9 * BAR

GM_SYSTEM_ON = bytes([0x7E, 0x7F, 0x09, 0x01, 0xF7])


def bar(number, beat=0.0):
    """The tick of a beat (from 0) in a bar (from 1)."""
    return PICKUP + (number - 1) * BAR + round(beat * BEAT)


def vlq(value):
    """A variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


# Events are (tick, rank, bytes); at the same tick, meta and SysEx come first, then set-up, then
# note-offs before note-ons so that a repeated pitch is released before it sounds again.
META, SETUP, NOTE_OFF, NOTE_ON = range(4)


class Track:
    def __init__(self, name, channel=None):
        self.channel = channel
        self.events = []
        self.meta(0, 0x03, name.encode("ascii"))

    def meta(self, tick, kind, data):
        self.events.append((tick, META, bytes([0xFF, kind]) + vlq(len(data)) + data))

    def sysex(self, tick, data):
        self.events.append((tick, META, bytes([0xF0]) + vlq(len(data)) + data))

    def program(self, tick, number):
        self.events.append((tick, SETUP, bytes([0xC0 | self.channel, number])))

    def control(self, tick, controller, value):
        self.events.append((tick, SETUP, bytes([0xB0 | self.channel, controller, value])))

    def note(self, tick, key, beats, velocity):
        off = tick + round(beats * BEAT)
        self.events.append((tick, NOTE_ON, bytes([0x90 | self.channel, key, velocity])))
        self.events.append((off, NOTE_OFF, bytes([0x80 | self.channel, key, 64])))

    def notes(self, tick, line, velocity):
        """A line of (key, beats) played one after the other; key None is a rest."""
        for key, beats in line:
            if key is not None:
                self.note(tick, key, beats, velocity)
            tick += round(beats * BEAT)
        return tick

    def chunk(self):
        body = bytearray()
        last_tick = 0
        running = None
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += vlq(tick - last_tick)
            last_tick = tick
            status = data[0]
            if status < 0xF0 and status == running:
                body += data[1:]  # running status
            else:
                body += data
                running = status if status < 0xF0 else None
        body += vlq(END_TICK - last_tick) + bytes([0xFF, 0x2F, 0x00])
        return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def tempo_track():
    track = Track("Quillplay Air")
    track.meta(0, 0x58, bytes([1, 2, 24, 8]))  # 1/4 for the pickup
    track.meta(0, 0x59, bytes([0xFF, 0]))  # F major
    track.meta(bar(1), 0x58, bytes([4, 2, 24, 8]))
    for tick, bpm in ((0, 100), (bar(5), 112), (bar(9), 92), (bar(9, 2), 80)):
        track.meta(tick, 0x51, (60_000_000 // bpm).to_bytes(3, "big"))
    return track


def set_up(track, program, volume, pan):
    track.program(SETUP_TICK, program)
    track.control(SETUP_TICK, 7, volume)
    track.control(SETUP_TICK, 10, pan)


# Keys: C4 = 60.
F3, G3, A3, BB3, C4, D4, E4, F4, G4, A4, BB4, C5, D5, E5, F5, G5 = (
    53, 55, 57, 58, 60, 62, 64, 65, 67, 69, 70, 72, 74, 76, 77, 79)


def flute_track():
    track = Track("Flute", channel=0)
    track.sysex(0, GM_SYSTEM_ON)
    set_up(track, 73, 100, 72)
    track.note(FIRST_NOTE_TICK, C5, 0.5, 84)
    track.notes(bar(1), [
        (A4, 1.5), (C5, 0.5), (F5, 1), (E5, 1),
        (D5, 1.5), (C5, 0.5), (A4, 2),
        (BB4, 1), (D5, 1), (F5, 1), (D5, 1),
        (E5, 1.5), (D5, 0.5), (C5, 2),
    ], 90)
    track.notes(bar(5), [
        (F5, 1), (C5, 0.5), (A4, 0.5), (F5, 1), (G5, 1),
        (E5, 1.5), (C5, 0.5), (A4, 1), (C5, 1),
        (D5, 1), (F5, 1), (E5, 1), (G5, 1),
        (F5, 1), (D5, 1), (C5, 1.5), (E5, 0.5),
        (F5, 3.75),
    ], 98)
    return track


# Broken chords: the root, then the fifth, the octave, the third and the fifth above, and back.
CHORDS = {  # root (low), third above the octave
    "F": (41, 16), "Dm": (38, 15), "Bb": (46, 16), "C": (48, 16), "Am": (45, 15),
}
HALF_CHORDS = {"Bb": (46, 53, 58, 62), "C": (48, 55, 60, 64), "Gm7": (43, 50, 53, 58),
               "C7": (48, 55, 58, 64)}


def piano_track():
    track = Track("Piano", channel=1)
    set_up(track, 0, 88, 52)
    bars = ["F", "Dm", "Bb", "C", "F", "Am", ("Bb", "C"), ("Gm7", "C7")]
    for number, chord in enumerate(bars, start=1):
        start = bar(number)
        track.control(start, 64, 127)
        track.control(start + BAR - 20, 64, 0)
        if isinstance(chord, tuple):
            keys = HALF_CHORDS[chord[0]] + HALF_CHORDS[chord[1]]
        else:
            root, third = CHORDS[chord]
            keys = tuple(root + step for step in (0, 7, 12, third, 19, third, 12, 7))
        for i, key in enumerate(keys):
            accent = 76 if i % 4 == 0 else 62
            # Each note rings on under the next one: the broken chord blurs into a chord.
            track.note(start + i * BEAT // 2, key, 0.875 if i < 7 else 0.5, accent)
    # The last chord, rolled from the bottom, held to the end.
    final = bar(9)
    track.control(final, 64, 127)
    for i, key in enumerate((29, 41, 48, 53, 57, 60, 65)):
        track.note(final + i * 30, key, 4 - i * 30 / BEAT - 0.25, 70)
    track.control(END_TICK - 10, 64, 0)
    return track


def bass_track():
    track = Track("Bass", channel=2)
    set_up(track, 33, 96, 64)
    track.notes(bar(1), [
        (41, 2), (36, 2),
        (38, 2), (45, 2),
        (34, 2), (41, 2),
        (36, 2), (43, 1), (40, 1),
        (41, 1.5), (41, 0.5), (36, 1), (40, 1),
        (45, 1.5), (45, 0.5), (40, 1), (43, 1),
        (34, 1), (41, 1), (36, 1), (43, 1),
        (43, 1), (38, 1), (36, 1), (40, 1),
        (29, 3.75),
    ], 92)
    return track


def strings_track():
    track = Track("Strings", channel=3)
    set_up(track, 48, 84, 80)
    track.control(SETUP_TICK, 11, 40)
    # A swell in the expression controller as the second phrase begins.
    for step in range(9):
        track.control(bar(5) + step * BEAT // 2, 11, 40 + step * 10)
    chords = [
        ((A3, C4, F4), 4), ((A3, C4, E4), 4),
        ((BB3, D4, F4), 2), ((G3, C4, E4), 2),
        ((G3, BB3, D4), 2), ((G3, BB3, E4), 2),
        ((F3, A3, C4, F4), 3.75),
    ]
    tick = bar(5)
    for keys, beats in chords:
        for key in keys:
            track.note(tick, key, beats, 64)
        tick += round(beats * BEAT)
    return track


def smf():
    tracks = [tempo_track(), flute_track(), piano_track(), bass_track(), strings_track()]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(track.chunk() for track in tracks)


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parent / "Resource.mid")
    output.write_bytes(smf())


if __name__ == "__main__":
    main()
