#!/usr/bin/env python3
"""Writes the fuzzers' own seed files into OUTDIR/smf and OUTDIR/nib.

Each SMF seed shows one feature of the format that the reader must handle, so that the fuzzer starts
from inputs that reach deep into it; the nib seeds are variants of the shipped interface description.
Usage: make_seeds.py OUTDIR [QMAIN_NIB]
"""

import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from smfwrite import header, meta, rmid, smf, sysex, tempo, track, vlq  # noqa: E402

NOTES = [(0, b"\x90\x3c\x40"), (48, b"\x3e\x40"), (48, b"\x80\x3c\x00"), (0, b"\x3e\x00")]


def smf_seeds():
    scale = track([(0, tempo(500000))] + NOTES)
    return {
        "format0.mid": smf(0, 96, [scale]),
        "format1.mid": smf(1, 480, [track([(0, tempo(400000)), (960, tempo(600000))]),
                                    track([(0, b"\xc0\x05")] + NOTES)]),
        "format2.mid": smf(2, 96, [scale, track(NOTES), track([(10, b"\xb0\x07\x64")])]),
        "smpte.mid": smf(0, 0xE728, [track(NOTES + [(0, tempo(1000))])]),
        "sysex.mid": smf(0, 96, [track([
            (0, sysex(bytes(range(0x41, 0x7F)) + b"\xf7")),
            (10, sysex(b"\x43\x10", 0xF0)),
            (0, sysex(b"\x4c\x00\x00", 0xF7)),
            (0, sysex(b"\x7e\xf7", 0xF7)),
            (5, sysex(b"\xf3\x01", 0xF7)),
        ])]),
        "running-status.mid": smf(0, 96, [track([
            (0, b"\x90\x3c\x40"), (0, meta(0x01, b"text")), (10, b"\x3c\x00"),
            (0, sysex(b"\x7e\x7f\x06\x01\xf7")), (10, b"\x40\x40"), (10, b"\xe0\x00\x40"),
            (1, b"\x10\x41"), (1, b"\xd0\x20"), (1, b"\x21"), (1, b"\xa0\x40\x10"),
        ])]),
        "metas.mid": smf(1, 96, [track([
            (0, meta(0x00, b"\x00\x01")), (0, meta(0x03, b"name")), (0, meta(0x20, b"\x00")),
            (0, meta(0x54, b"\x60\x00\x00\x00\x00")), (0, meta(0x58, b"\x04\x02\x18\x08")),
            (0, meta(0x59, b"\xfd\x01")), (0, meta(0x7F, b"\x00\x00\x41\x01")),
            (0, meta(0x05, b"x" * 200)),
        ])]),
        "system-common.mid": smf(0, 96, [track([
            (0, b"\xf1\x10"), (1, b"\xf2\x00\x10"), (1, b"\xf3\x02"), (1, b"\xf6"),
            (1, b"\xf8"), (1, b"\xfa"), (1, b"\xfc"), (1, b"\xfe"), (1, b"\x90\x40\x40"),
        ])]),
        "vlq.mid": smf(0, 96, [track([
            (vlq(0, 4), b"\x90\x3c\x40"), (vlq(96, 3), b"\x3e\x40"), (0x0FFFFFFF, b"\x80\x3c\x00"),
        ])]),
        "no-end-of-track.mid": smf(0, 96, [track(NOTES, end=False)]),
        "unknown-chunks.mid": (header(1, 2, 96) + b"XFIH\x00\x00\x00\x03abc" + track(NOTES) + b"Junk\x00\x00\x00\x00"
                               + track(NOTES) + b"trailing bytes"),
        "rmid.mid": rmid(smf(0, 96, [scale])),
        # A diagnostic names a chunk's four bytes, shown as '?' where they are not printable.
        "rmid-unprintable-form.mid": rmid(smf(0, 96, [scale]))[:8] + b"\x7fMI\x01"
                                     + rmid(smf(0, 96, [scale]))[12:],
        "empty-track.mid": smf(0, 96, [track([])]),
    }


def nib_seeds(qmain):
    """The shipped description, and variants that reach the loader's other branches."""
    if qmain is None:
        return {}
    text = pathlib.Path(qmain).read_bytes()
    seeds = {"qmain.nib": text}
    try:
        model = json.loads(text)
    except ValueError:
        return seeds
    seeds["compact.nib"] = json.dumps(model, separators=(",", ":")).encode()
    seeds["escaped.nib"] = json.dumps(model, ensure_ascii=True, indent=1).replace(
        '"Stop"', '"\\u0053t\\u00f6p \\ud83c\\udfb5"').encode()
    seeds["empty-object.nib"] = b"{}"
    seeds.update(nib_refusals(model))
    return seeds


def nib_refusals(model):
    """Variants that each break one rule of the description deep inside it, where random changes
    seldom reach: a member of every kind where another is wanted, values out of range, optional
    members left out, every string escape."""
    window = model["objects"]["MainWindow"]
    bar, button = window["views"][0], window["views"][1]
    menu = model["objects"]["MenuBar"]["menus"][0]
    item = menu["items"][0]

    def variant(target, key, value):
        saved = target.get(key, KeyError)
        if value is KeyError:
            target.pop(key, None)
        else:
            target[key] = value
        text = json.dumps(model).encode()
        if saved is KeyError:
            target.pop(key, None)
        else:
            target[key] = saved
        return text

    seeds = {}
    for kind, value in (("null", None), ("boolean", True), ("number", 1), ("string", "s"),
                        ("array", []), ("object", {})):
        seeds[f"title-{kind}.nib"] = variant(window, "title", value)
        seeds[f"objects-{kind}.nib"] = variant(model, "objects", value)
    cases = {
        "maximum-below-minimum": (bar, "maximum", -1),
        "value-outside": (bar, "value", 5000),
        "no-indeterminate": (bar, "indeterminate", KeyError),
        "no-bar-id": (bar, "id", KeyError),
        "bar-id-null": (bar, "id", None),
        "short-signature": (bar, "id", {"signature": "PR", "number": 128}),
        "fractional-number": (bar, "id", {"signature": "PROG", "number": 1.5}),
        "huge-number": (bar, "id", {"signature": "PROG", "number": 1e20}),
        "button-id-wrong": (button, "id", {"signature": 5, "number": 1}),
        "button-id": (button, "id", {"signature": "BUTN", "number": 1}),
        "no-key": (item, "key", KeyError),
        "empty-key": (item, "key", ""),
        "space-key": (item, "key", " "),
        "delete-key": (item, "key", "\x7f"),
        "long-key": (item, "key", "ab"),
        "command-not-ascii": (item, "command", "n\u00f6t"),
        "command-control": (item, "command", "no\x01!"),
        "indeterminate-number": (bar, "indeterminate", 1),
        "minimum-string": (bar, "minimum", "0"),
        "views-object": (window, "views", {}),
        "button-id-number": (button, "id", 5),
        "id-unknown-member": (bar, "id", {"signature": "PROG", "number": 128, "extra": 1}),
        "window-unknown-member": (window, "extra", 1),
        "menu-unknown-member": (menu, "extra", 1),
        "view-not-object": (window, "views", [1]),
    }
    for name, (target, key, value) in cases.items():
        seeds[f"{name}.nib"] = variant(target, key, value)
    text = json.dumps(model)
    seeds["escapes.nib"] = text.replace('"Stop"', r'"\"\\\/\b\f\n\r\t\u0041"', 1).encode()
    seeds["unpaired-surrogate.nib"] = text.replace('"Stop"', r'"\ud83c\u0041"', 1).encode()
    seeds["surrogate-past-low.nib"] = text.replace('"Stop"', r'"\ud83c\ue000"', 1).encode()
    seeds["unknown-escape.nib"] = text.replace('"Stop"', r'"\x"', 1).encode()
    seeds["cut-in-escape.nib"] = text[:text.index('"Stop"') + 3].encode() + b"\\"
    return seeds


def main():
    out = pathlib.Path(sys.argv[1])
    qmain = sys.argv[2] if len(sys.argv) > 2 else None
    for kind, seeds in (("smf", smf_seeds()), ("nib", nib_seeds(qmain))):
        folder = out / kind
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
