"""Where to cut a Standard MIDI File short: its chunk boundaries and a few offsets inside each chunk,
and where its declared tracks end (what lies after them is ignored by a reader)."""

import struct


def _chunks(data, start, stop):
    """(offset, kind, content length) of each chunk from start; the last may run past stop."""
    pos = start
    while pos + 8 <= stop:
        kind = data[pos:pos + 4]
        (length,) = struct.unpack(">I", data[pos + 4:pos + 8])
        yield pos, kind, length
        pos += 8 + length


def layout(data):
    """(cut offsets, end of the last declared track or None when the file does not hold them all, or
    is no plain SMF: a RIFF wrapper is not looked into)."""
    cuts = {0, 4, 8, len(data) - 1}
    end = None
    if data[:4] != b"MThd" or len(data) < 14:
        return sorted(c for c in cuts if 0 <= c < len(data)), end
    (ntracks,) = struct.unpack(">H", data[10:12])
    found = -1  # the header chunk comes first and is no track
    for pos, kind, length in _chunks(data, 0, len(data)):
        body = pos + 8
        cuts |= {pos, pos + 4, body, body + 1, body + length // 2, body + length - 1, body + length}
        if body + length > len(data):
            break
        if kind == b"MTrk" or found < 0:
            found += 1
        if found == ntracks:
            end = body + length
            break
    return sorted(c for c in cuts if 0 <= c < len(data)), end
