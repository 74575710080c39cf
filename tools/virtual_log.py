"""Reading the log of a virtual destination (and of the test receivers, which write the same form)."""

import pathlib


def parse(text):
    """(comments, messages): each '# ' line without its '# ', and (time, bytes) for every message
    or SysEx piece, in the order of the log."""
    comments, messages = [], []
    for line in text.splitlines():
        if line.startswith("#"):
            comments.append(line[2:])
        elif line:
            stamp, _, hex_bytes = line.partition(" ")
            messages.append((float(stamp), bytes.fromhex(hex_bytes)))
    return comments, messages


def read(path):
    return parse(pathlib.Path(path).read_text(encoding="utf-8"))
