"""Writes Standard MIDI Files byte by byte: the tests' fixtures and fuzz seeds, the virtual
machine's test files (tests/alsa_vm/make_midi.py) and the benchmarks' inputs (bench/gen_smf.py).
The C++ tests have the same in smf_bytes.h."""

import struct


def vlq(value, width=None):
    """The variable-length quantity of value; width pads it with leading 0x80 bytes."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    while width is not None and len(out) < width:
        out.append(0x80)
    return bytes(reversed(out))


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def header(fmt, ntracks, division):
    return chunk(b"MThd", struct.pack(">HHH", fmt, ntracks, division & 0xFFFF))


def track(events, end=True):
    """events: (delta, bytes) pairs, the bytes as the file holds them after the delta; a delta given
    as bytes is written as it stands (a non-minimal VLQ, say)."""
    body = b"".join((delta if isinstance(delta, bytes) else vlq(delta)) + data
                    for delta, data in events)
    if end:
        body += b"\x00\xff\x2f\x00"
    return chunk(b"MTrk", body)


def meta(kind, data):
    return bytes([0xFF, kind]) + vlq(len(data)) + data


def tempo(us_per_beat):
    return meta(0x51, us_per_beat.to_bytes(3, "big"))


def sysex(data, lead=0xF0):
    """An F0 event (data excludes F0) or an F7 packet (data sent as it stands)."""
    return bytes([lead]) + vlq(len(data)) + data


def smf(fmt, division, tracks):
    return header(fmt, len(tracks), division) + b"".join(tracks)


def rmid(data):
    body = b"RMID" + b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"  # RIFF chunks are padded to an even length
    return b"RIFF" + struct.pack("<I", len(body)) + body
