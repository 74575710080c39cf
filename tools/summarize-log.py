#!/usr/bin/env python3
"""summarize-log.py LOG: a short account of what a virtual destination received, from its log."""

import sys

import virtual_log


def summarize(path):
    comments, log = virtual_log.read(path)
    speeds = [int(c.split()[-1]) for c in comments if c.startswith("max-sysex-speed ")]
    closed = "closed" in comments
    first = comments[0] if comments else ""
    name = first[len("destination "):] if first.startswith("destination ") else path
    stamps = [stamp for stamp, _ in log]
    messages = notes = note_offs = sysex_messages = sysex_bytes = 0
    in_sysex = False
    for _, data in log:
        # A SysEx comes as pieces: the first begins with F0, the others carry on its data.
        if data[:1] == b"\xf0":
            messages += 1
            sysex_messages += 1
            sysex_bytes += len(data)
            in_sysex = data[-1:] != b"\xf7"
        elif in_sysex and data[0] < 0x80:
            sysex_bytes += len(data)
            in_sysex = data[-1:] != b"\xf7"
        else:
            messages += 1
            in_sysex = False
            kind = data[0] & 0xF0
            if kind == 0x90 and len(data) == 3 and data[2] > 0:
                notes += 1
            elif kind == 0x80 or (kind == 0x90 and len(data) == 3):
                note_offs += 1

    duration = stamps[-1] - stamps[0] if stamps else 0.0
    print(f'"{name}" received {messages} messages over {duration:.3f} s:')
    print(f"  {notes} notes played, {note_offs} note-offs")
    print(f"  {sysex_messages} SysEx messages, {sysex_bytes} SysEx bytes")
    print(f"  SysEx speed set to {speeds[-1]} bytes/s" if speeds else "  SysEx speed never set")
    print("  connection closed cleanly" if closed else "  connection NOT closed (the run was cut off)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: summarize-log.py LOG")
    summarize(sys.argv[1])
