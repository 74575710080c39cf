#!/usr/bin/python3
"""Times python3-mido reading files: read_mido.py REPEAT FILE...

One JSON line per file: {"file", "ok", "events", "seconds": [one per repeat]}. A file mido refuses
gets "ok": false and no times."""

import json
import sys
import time

import mido


def main(argv):
    repeat = int(argv[1])
    for path in argv[2:]:
        times = []
        events = 0
        try:
            for _ in range(repeat):
                start = time.perf_counter()
                song = mido.MidiFile(path)
                times.append(time.perf_counter() - start)
            events = sum(len(track) for track in song.tracks)
            ok = True
        except Exception:  # any refusal, whatever mido raises
            ok = False
            times = []
        print(json.dumps({"file": path, "ok": ok, "events": events, "seconds": times}), flush=True)


if __name__ == "__main__":
    main(sys.argv)
