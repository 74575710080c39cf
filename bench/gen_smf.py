#!/usr/bin/python3
"""Deterministic Standard MIDI Files for the benchmarks.

    gen_smf.py KIND OUT.mid      KIND: large | dense | sparse | notes | notes-humanized | held | sysex-heavy | sysex-3125 | sysex-60000

Every file is the same, byte for byte, on every run and machine (a fixed xorshift generator, no
library randomness). Single-track kinds also get OUT.mid.due: one line per message the player must
send, "SECONDS HEX", in play order, computed here independently of the reader under test. A summary
line "bytes N events N messages N seconds S" goes to standard output (events count every event of
every track, meta events included: the unit of events/s for every reader).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from smfwrite import chunk, meta, smf as smf_of_chunks, sysex, vlq  # noqa: E402

# Non-commercial manufacturer ID: SysEx that no instrument acts on.
SYSEX_ID = 0x7D


class XorShift:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n


class Track:
    """Events appended in time order; keeps the event count and the running status it has written."""

    def __init__(self):
        self.data = bytearray()
        self.events = 0
        self.status = None

    def channel(self, delta, status, *data, running=True):
        self.data += vlq(delta)
        if not running or status != self.status:
            self.data.append(status)
        self.data += bytes(data)
        self.status = status
        self.events += 1

    def meta(self, delta, kind, payload):
        # A meta event leaves running status as it was: a later data byte continues it.
        self.data += vlq(delta) + meta(kind, payload)
        self.events += 1

    def sysex(self, delta, lead, payload):
        self.data += vlq(delta) + sysex(payload, lead)
        self.events += 1
        # Readers disagree on whether a data byte after SysEx continues the channel status (mido
        # takes it as more SysEx), so the next channel event writes its status again.
        self.status = None

    def end(self, delta=0):
        self.meta(delta, 0x2F, b"")

    def chunk(self):
        return chunk(b"MTrk", bytes(self.data))


def smf(fmt, division, tracks):
    return smf_of_chunks(fmt, division, [t.chunk() for t in tracks])


def tempo(t, delta, micros_per_quarter):
    t.meta(delta, 0x51, micros_per_quarter.to_bytes(3, "big"))


def sysex_payload(rng, length):
    return bytes([SYSEX_ID] + [rng.below(128) for _ in range(length - 2)] + [0xF7])


def large(target_bytes=24 << 20):
    """Format 1: a conductor track with tempo changes, then seven busy instrument tracks."""
    division = 480
    rng = XorShift(0x51D1)
    conductor = Track()
    conductor.meta(0, 0x03, b"bench large")
    conductor.meta(0, 0x58, bytes([4, 2, 24, 8]))
    instruments = [Track() for _ in range(7)]
    per_track = target_bytes // len(instruments)
    last_tick = 0
    for ch, t in enumerate(instruments):
        t.meta(0, 0x03, b"part %d" % ch)
        t.channel(0, 0xC0 | ch, rng.below(128))
        sounding = []
        tick = 0
        delta = 0
        while len(t.data) < per_track:
            delta += rng.below(40)
            roll = rng.below(1000)
            if roll < 700:
                if sounding and (len(sounding) >= 6 or roll < 330):
                    key = sounding.pop(rng.below(len(sounding)))
                    if roll < 80:
                        t.channel(delta, 0x80 | ch, key, 64)
                    else:
                        t.channel(delta, 0x90 | ch, key, 0)  # note-off as velocity 0
                else:
                    key = 24 + rng.below(84)
                    if key not in sounding:
                        sounding.append(key)
                        t.channel(delta, 0x90 | ch, key, 1 + rng.below(127))
                    else:
                        continue
            elif roll < 880:
                t.channel(delta, 0xB0 | ch, rng.below(120), rng.below(128))
            elif roll < 960:
                bend = rng.below(16384)
                t.channel(delta, 0xE0 | ch, bend & 0x7F, bend >> 7)
            elif roll < 975:
                t.channel(delta, 0xD0 | ch, rng.below(128))
            elif roll < 985:
                t.channel(delta, 0xA0 | ch, 24 + rng.below(84), rng.below(128))
            elif roll < 995:
                t.meta(delta, 0x01, b"mark %d" % rng.below(10000))
            elif roll < 999:
                t.sysex(delta, 0xF0, sysex_payload(rng, 8 + rng.below(120)))
            else:
                # A SysEx split in two packets: F0 without its end, then an F7 continuation.
                body = sysex_payload(rng, 40 + rng.below(200))
                t.sysex(delta, 0xF0, body[: len(body) // 2])
                t.sysex(rng.below(10), 0xF7, body[len(body) // 2 :])
            tick += delta
            delta = 0
        for key in sounding:
            t.channel(0, 0x90 | ch, key, 0)
        t.end(division)
        last_tick = max(last_tick, tick + division)
    tempo(conductor, 0, 500000)
    for _ in range(last_tick // (4 * division)):
        tempo(conductor, 4 * division, 400000 + rng.below(300000))
    conductor.end(0)
    tracks = [conductor] + instruments
    return smf(1, division, tracks), tracks, None


def constant_tempo(division, micros_per_quarter, tick_events):
    """A format 0 file from (tick, message) pairs in order, and its due list."""
    t = Track()
    tempo(t, 0, micros_per_quarter)
    due = []
    last = 0
    for tick, message in tick_events:
        status = message[0]
        if status == 0xF0:
            t.sysex(tick - last, 0xF0, message[1:])
        else:
            t.channel(tick - last, status, *message[1:])
        due.append((tick * micros_per_quarter / division / 1e6, message))
        last = tick
    t.end(division)
    return smf(0, division, [t]), [t], due


def dense(seconds=60, rate=10000):
    """rate messages a second, one every tick: notes on and off with running status, and a
    controller every hundredth message (in place of a note-on, so that no note is left sounding)."""
    division = 5000  # at 120 per minute a tick is 100 us
    ticks_per_message = division * 2 // rate
    events = []
    for i in range(seconds * rate):
        tick = i * ticks_per_message
        if i % 100 == 98:
            events.append((tick, bytes([0xB0, 1, i // 100 % 128])))
        elif i % 2 == 0:
            events.append((tick, bytes([0x90, 36 + i // 2 % 48, 100])))
        else:
            events.append((tick, bytes([0x90, 36 + i // 2 % 48, 0])))
    return constant_tempo(division, 500000, events)


def sparse(seconds=60):
    """A note a second, held for half a second."""
    division = 480
    events = []
    for i in range(seconds):
        key = 48 + i % 24
        events.append((2 * i * division, bytes([0x90, key, 90])))
        events.append(((2 * i + 1) * division, bytes([0x80, key, 0])))
    return constant_tempo(division, 500000, events)


def notes(seconds=10, per_second=20):
    """Short notes, per_second of them, for the spread of note timing on a slow machine."""
    division = 1000  # a tick is 0.5 ms at 120 per minute
    step = 2000 // per_second
    events = []
    for i in range(seconds * per_second):
        key = 48 + i % 24
        events.append((i * step, bytes([0x90, key, 100])))
        events.append((i * step + step // 2, bytes([0x80, key, 0])))
    return constant_tempo(division, 500000, events)


def notes_humanized(seconds=10, per_second=20):
    """The same notes as played by hand: at 480 ticks a beat (a tick is 1.04 ms at 120 per minute),
    each a few ticks off the beat, so that their times fall anywhere within a millisecond."""
    division = 480
    step = division * 2 // per_second
    rng = XorShift(0x4A4D)
    events = []
    for i in range(seconds * per_second):
        key = 48 + i % 24
        start = i * step + rng.below(step // 4)
        events.append((start, bytes([0x90, key, 100])))
        events.append((start + step // 2, bytes([0x80, key, 0])))
    return constant_tempo(division, 500000, events)


def held(seconds=12):
    """Notes held for two seconds under the sustain pedal, a new one every half second on two
    channels, the pedal taken up and put down again every two seconds: a stop at any moment finds
    notes sounding and the pedal down."""
    division = 480  # a beat is half a second at 120 per minute
    events = []
    for channel in (0, 1):
        events.append((0, bytes([0xB0 | channel, 64, 127])))
    for i in range(seconds * 2):
        tick = i * division
        if i % 4 == 3:
            for channel in (0, 1):
                events.append((tick, bytes([0xB0 | channel, 64, 0])))
                events.append((tick, bytes([0xB0 | channel, 64, 127])))
        channel, key = i % 2, 48 + (i * 7) % 24
        events.append((tick, bytes([0x90 | channel, key, 90])))
        events.append((tick + 4 * division - 1, bytes([0x80 | channel, key, 0])))
    events.sort(key=lambda event: event[0])
    return constant_tempo(division, 500000, events)


def sysex_heavy(count=32, size=4096):
    """count SysEx messages of size bytes, one every 0.1 s, each followed by a note when it should
    be through at 60000 B/s."""
    division = 1000  # a tick is 0.5 ms at 120 per minute
    rng = XorShift(0x5E5E)
    events = []
    for i in range(count):
        start = i * 200
        events.append((start, bytes([0xF0]) + sysex_payload(rng, size - 1)))
        events.append((start + 160, bytes([0x90, 60 + i % 12, 100])))
        events.append((start + 180, bytes([0x80, 60 + i % 12, 0])))
    return constant_tempo(division, 500000, events)


def one_sysex(size):
    rng = XorShift(size)
    return constant_tempo(480, 500000, [(0, bytes([0xF0]) + sysex_payload(rng, size - 1))])


KINDS = {
    "large": large,
    "dense": dense,
    "sparse": sparse,
    "notes": notes,
    "notes-humanized": notes_humanized,
    "held": held,
    "sysex-heavy": sysex_heavy,
    "sysex-3125": lambda: one_sysex(16 << 10),
    "sysex-60000": lambda: one_sysex(256 << 10),
}


def main(argv):
    if len(argv) != 3 or argv[1] not in KINDS:
        sys.stderr.write("usage: gen_smf.py {%s} OUT.mid\n" % "|".join(KINDS))
        return 2
    data, tracks, due = KINDS[argv[1]]()
    with open(argv[2], "wb") as f:
        f.write(data)
    seconds = 0.0
    messages = sum(t.events for t in tracks)
    if due is not None:
        with open(argv[2] + ".due", "w") as f:
            for when, message in due:
                f.write("%.6f %s\n" % (when, message.hex(" ")))
        seconds = due[-1][0]
        messages = len(due)
    print("bytes %d events %d messages %d seconds %.6f"
          % (len(data), sum(t.events for t in tracks), messages, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
