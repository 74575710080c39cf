#!/usr/bin/python3
"""Every player on every measure, in one table: the figures bench/alsa_vm.py and bench/usb.py
recorded for each player in their boots (results/alsa_vm.json, results/usb.json).

    bench/players.py

Also the shared pieces of those two benchmarks: the players and how each one's row reads, and what
a stop leaves sounding or held.
"""

import json
import os
import shutil
import sys

import common

# Name in the guest scripts -> name in the tables.
PLAYERS = [("ours", "ours"), ("aplaymidi", "aplaymidi"), ("pmidi", "pmidi"),
           ("drumstick", "drumstick-playsmf"), ("smfplay", "smfplay (midish)"),
           ("amidi", "amidi -s (a .syx)")]
LABEL = dict(PLAYERS)
TIMED_OUT = 137  # the guest's `run` kills a player at its time limit


def add_smfplay(image):
    """midish's smfplay, a shell script (midish itself is added as a program, with its libraries)."""
    path = shutil.which("smfplay")
    if not path:
        sys.exit("bench: smfplay is not installed (tools/install-deps.sh --all)")
    image.add_host_file("opt/qp/bin/smfplay", path, 0o755)


def status_text(status, limit):
    if status is None or status == "":
        return "did not run"
    status = int(status)
    if status == TIMED_OUT:
        return "hung: killed after %d s" % limit
    return "exit %d" % status


def messages_of(data):
    """The MIDI messages in a byte stream (running status allowed), SysEx as one message each;
    realtime bytes are left out."""
    messages, current, status = [], b"", None
    lengths = {0x80: 3, 0x90: 3, 0xA0: 3, 0xB0: 3, 0xC0: 2, 0xD0: 2, 0xE0: 3}
    for byte in data:
        if byte >= 0xF8:
            continue
        if status == 0xF0:
            current += bytes([byte])
            if byte == 0xF7:
                messages.append(current)
                current, status = b"", None
            continue
        if byte >= 0x80:
            current, status = bytes([byte]), byte
            if byte == 0xF0:
                continue
            if byte >= 0xF0:
                messages.append(current)
                current, status = b"", None
                continue
        elif status is not None and status < 0xF0:
            if not current:
                current = bytes([status])
            current += bytes([byte])
        else:
            continue
        if status is not None and status < 0xF0 and len(current) == lengths[status & 0xF0]:
            messages.append(current)
            current = b""
    return messages


def left_held(data):
    """(notes left sounding, channels left with the sustain pedal down) after these bytes."""
    sounding, pedal = set(), set()
    for message in messages_of(data):
        kind, channel = message[0] & 0xF0, message[0] & 0x0F
        if kind == 0x90 and len(message) == 3 and message[2] > 0:
            sounding.add((channel, message[1]))
        elif kind == 0x80 or (kind == 0x90 and len(message) == 3):
            sounding.discard((channel, message[1]))
        elif kind == 0xB0 and len(message) == 3:
            if message[1] == 64:
                (pedal.add if message[2] >= 64 else pedal.discard)(channel)
            elif message[1] in (120, 123):  # all sound off, all notes off
                sounding = {(c, k) for c, k in sounding if c != channel}
            elif message[1] == 121:  # reset all controllers
                pedal.discard(channel)
    return sounding, pedal


def order_text(got, want):
    """How bytes received that are not the file's, in its order, differ: the same messages in
    another order (of messages due at one time, say), or others."""
    import collections
    if collections.Counter(messages_of(got)) == collections.Counter(messages_of(want)):
        return "the same messages in another order"
    return "not as sent"


def held_text(data, status, limit):
    sounding, pedal = left_held(data)
    text = "%d notes sounding, pedal down on %d channels" % (len(sounding), len(pedal)) if (
        sounding or pedal) else "nothing"
    if status and int(status) == TIMED_OUT:
        text += "; did not quit, killed after %d s" % limit
    return text


def main():
    results = {}
    for name in ("alsa_vm", "usb"):
        path = os.path.join(common.RESULTS, name + ".json")
        if os.path.exists(path):
            with open(path) as f:
                results[name] = json.load(f).get("players", {})
    if not results:
        sys.exit("bench: no results of bench/alsa_vm.py or bench/usb.py to gather")
    columns = [("alsa_vm", "resource", "Resource.mid to the sequencer client: bytes"),
               ("alsa_vm", "sysex64", "64 KiB SysEx to the sequencer client: bytes, time"),
               ("alsa_vm", "burst", "burst to the sequencer client: bytes"),
               ("alsa_vm", "spread", "note spread to the sequencer client (on the ms grid)"),
               ("alsa_vm", "spread_humanized", "note spread to the sequencer client (off it)"),
               ("alsa_vm", "ctrl_c", "Ctrl-C mid-song on the sequencer: left sounding or held"),
               ("usb", "resource", "Resource.mid to the USB instrument: bytes"),
               ("usb", "sysex64", "64 KiB SysEx to the USB instrument: bytes, time"),
               ("usb", "burst", "burst to the USB instrument: bytes"),
               ("usb", "spread", "note spread to the USB instrument (on the ms grid)"),
               ("usb", "spread_humanized", "note spread to the USB instrument (off it)"),
               ("usb", "ctrl_c", "Ctrl-C mid-song on the USB instrument: left sounding or held")]
    rows = [["player"] + [title for _, _, title in columns]]
    for player, label in PLAYERS:
        row = [label]
        for bench, key, _ in columns:
            row.append(results.get(bench, {}).get(player, {}).get(key, "—"))
        rows.append(row)
    notes = [
        "Each column is one boot of the emulated machine (qemu TCG) in which every player played "
        "the same file to the same destination, one after the other: the sequencer client is "
        "bench/alsa_vm.py's receiver (a program of the tests, arrival stamped by the kernel), the "
        "USB instrument bench/usb.py's (the kernel's dummy USB controller and MIDI gadget, "
        "reading 60000 B/s from a 4 KiB buffer). Bytes are those received of those sent, in "
        "order unless said; time is from the first byte to the last; a player still running at "
        "its time limit was killed, and its cell says so. The spread is p99 − p1 of each note's "
        "arrival against its due time (the notes file on the millisecond grid, and the same "
        "notes off it, as played by hand). Ctrl-C is typed on the player's own terminal three "
        "seconds into a file of notes held under the sustain pedal; the cell counts the notes "
        "and pedals the bytes that arrived leave on. amidi only writes raw MIDI devices, so it "
        "plays the 64 KiB SysEx as a .syx file, on the USB instrument alone, where ours plays the "
        "same .syx too (`quillplay FILE.syx`)."]
    common.save("players", "bench/players.py (after bench/alsa_vm.py and bench/usb.py)", [rows],
                notes)


if __name__ == "__main__":
    main()
