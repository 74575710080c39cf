#!/usr/bin/python3
"""Prints what smfdump prints for a MIDI file, computed independently with mido.

Where mido reads differently from the player, the input or mido's result is adapted here:
- mido reads neither RIFF (RMID) files nor unknown chunks: the MThd and MTrk chunks are handed to it
  alone;
- mido keeps reading a track after its End of Track: what follows it is dropped;
- mido stores a SysEx without its F0 and F7: both are put back (so a split SysEx would show up as a
  difference);
- mido does not merge tracks the player's way and keeps no tempo map: both are computed below with
  the player's rules.
"""

import heapq
import io
import struct
import sys

import mido


def smf_chunks_only(data):
    """The Standard MIDI File in data with only its MThd and MTrk chunks."""
    if data[:4] == b'RIFF' and data[8:12] == b'RMID':
        pos = 12
        while pos + 8 <= len(data):
            cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
            if cid == b'data':
                data = data[pos + 8:pos + 8 + size]
                break
            pos += 8 + size + (size & 1)
    out = bytearray()
    pos = 0
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('>I', data[pos + 4:pos + 8])[0]
        if pos + 8 + size > len(data):
            break
        if cid in (b'MThd', b'MTrk'):
            out += data[pos:pos + 8 + size]
        pos += 8 + size
    return bytes(out + data[pos:])


def ticks_per_beat(division):
    if division >= 0:
        return float(division), False
    frames = -(division >> 8)
    per_frame = division & 0xFF
    fps = 30000.0 / 1001.0 if frames == 29 else float(frames)
    return fps * per_frame / 2.0, True


def message_bytes(msg):
    if msg.type == 'sysex':
        return [0xF0] + list(msg.data) + [0xF7]
    return msg.bytes()


def main(path):
    with open(path, 'rb') as f:
        data = smf_chunks_only(f.read())
    try:
        mf = mido.MidiFile(file=io.BytesIO(data))
    except Exception as error:  # mido refuses the file
        print('mido refuses the file:', type(error).__name__, error, file=sys.stderr)
        return 1
    division = struct.unpack('>h', data[12:14])[0]
    tpb, smpte = ticks_per_beat(division)

    tracks = []  # per track: list of (tick, bytes)
    ends = []
    tempos = []  # (tick, microseconds per quarter), track by track
    for track in mf.tracks:
        tick = ends[-1] if (mf.type == 2 and ends) else 0
        messages = []
        for msg in track:
            tick += msg.time
            if msg.is_meta:
                if msg.type == 'set_tempo' and not smpte:
                    tempos.append((tick, msg.tempo))
                if msg.type == 'end_of_track':
                    break
            else:
                messages.append((tick, message_bytes(msg)))
        if not track:
            tick = ends[-1] if (mf.type == 2 and ends) else 0
        tracks.append(messages)
        ends.append(tick)

    segments = [(0.0, 0.0, 0.5)]  # beat, seconds, seconds per beat
    for tick, tempo in sorted(tempos, key=lambda t: t[0]):
        beat = tick / tpb
        spb = max(tempo, 1) / 1e6
        last = segments[-1]
        if beat == last[0]:
            segments[-1] = (last[0], last[1], spb)
        else:
            segments.append((beat, last[1] + (beat - last[0]) * last[2], spb))

    def seconds_at(beat):
        segment = segments[0]
        for s in segments:
            if s[0] <= beat:
                segment = s
            else:
                break
        return segment[1] + (beat - segment[0]) * segment[2]

    def rank(message):
        b = message[1]
        off = (b[0] & 0xF0) == 0x80 or ((b[0] & 0xF0) == 0x90 and len(b) == 3 and b[2] == 0)
        return 0 if off else 1

    heads = []
    for index, messages in enumerate(tracks):
        if messages:
            heads.append((messages[0][0], rank(messages[0]), index, 0))
    heapq.heapify(heads)
    out = []
    while heads:
        tick, _, index, position = heapq.heappop(heads)
        message = tracks[index][position]
        beat = tick / tpb
        out.append('%d %d %.6f %.6f %s' % (index, tick, beat, seconds_at(beat),
                                           ' '.join('%02x' % b for b in message[1])))
        if position + 1 < len(tracks[index]):
            following = tracks[index][position + 1]
            heapq.heappush(heads, (following[0], rank(following), index, position + 1))
    for index, end in enumerate(ends):
        out.append('length %d %.6f' % (index, end / tpb))
    sys.stdout.write(''.join(line + '\n' for line in out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
