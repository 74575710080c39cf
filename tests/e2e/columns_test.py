"""Names and paths with wide, combining and emoji characters on a narrow terminal: no line may
wrap and no row may stay behind on a redraw. The judges are independent of the program: glibc's
wcswidth through ctypes for each line written, and pyte, a terminal emulator, for the screen."""

import ctypes
import fcntl
import os
import re
import shutil
import struct
import termios
import unittest

import pyte

import bundle
from app_e2e_test import song

COLUMNS = 40
ROWS = 24
WIDE = "日本語のシンセ"  # 14 columns
EMOJI = "🎹🎶"  # 4 columns
COMBINING = "e\u0301te\u0301"  # été with combining accents: 3 columns
NAME = f"Quillmarsh {WIDE} {EMOJI} {COMBINING} {WIDE}"
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")

_libc = ctypes.CDLL("libc.so.6")
_libc.setlocale.restype = ctypes.c_char_p
_libc.wcswidth.argtypes = [ctypes.c_wchar_p, ctypes.c_size_t]
LC_CTYPE = 0
if _libc.setlocale(LC_CTYPE, b"C.UTF-8") is None:
    raise RuntimeError("glibc has no C.UTF-8 locale to measure widths in")


def wcswidth(text):
    return _libc.wcswidth(text, len(text))


class NarrowTerminal(bundle.Terminal):
    def __init__(self):
        super().__init__()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))


class Columns(unittest.TestCase):
    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def terminal(self):
        term = NarrowTerminal()
        self.addCleanup(term.close)
        return term

    def assertNoLineReachesTheWidth(self, screen):
        """Of the drawing: a diagnostic line is written once, above it, and may wrap."""
        text = bytes(screen).decode("utf-8", errors="replace")
        for line in text.split("\n"):
            shown = ESCAPE.sub("", line).replace("\r", "")
            if shown.startswith("quillplay: "):
                continue
            self.assertGreaterEqual(wcswidth(shown), 0, f"unprintable: {shown!r}")
            self.assertLess(wcswidth(shown), COLUMNS, f"this line wraps: {shown!r}")

    def emulate(self, screen):
        """The emulated screen after each chunk of what the program wrote."""
        emulated = pyte.Screen(COLUMNS, ROWS)
        stream = pyte.ByteStream(emulated)
        data = bytes(screen)
        for start in range(0, len(data), 64):
            stream.feed(data[start:start + 64])
            yield emulated.display

    def test_destination_name_in_the_window(self):
        app = bundle.copy_bundle(self.dir, song(2))
        log = self.dir / "port.log"
        term = self.terminal()
        term.start(bundle.executable(app),
                   bundle.environment([(NAME, log)], terminal=True))
        self.assertEqual(term.wait(), 0)
        self.assertNoLineReachesTheWidth(term.screen)
        self.assertIn(f"Playing to Quillmarsh {WIDE}".encode(), term.screen)
        rows_with_title = 0
        for display in self.emulate(term.screen):
            rows_with_title = sum("== Quillplay ==" in row for row in display)
            self.assertLessEqual(rows_with_title, 1, "a row of an earlier drawing stayed:\n"
                                 + "\n".join(display))
        self.assertEqual(rows_with_title, 0, "the drawing is not erased at the end")

    def test_path_in_the_alert(self):
        folder = self.dir / f"{WIDE}{EMOJI}{COMBINING}" / f"{WIDE}{COMBINING}{WIDE}"
        folder.mkdir(parents=True)
        app = bundle.copy_bundle(folder)
        (app / "Contents" / "Resources" / "Resource.mid").unlink()
        term = self.terminal()
        term.start(bundle.executable(app),
                   bundle.environment([("Quillmarsh Port 1", None)], terminal=True))
        bundle.wait_for(lambda: b"[ OK ]" in term.screen, what="the alert")
        for display in self.emulate(term.screen):
            pass
        box = [row.rstrip() for row in display if row.lstrip().startswith(("|", "+"))]
        self.assertGreater(len(box), 3, "\n".join(display))
        # Every row of the box ends in the same column: its padding counts columns.
        self.assertEqual({wcswidth(row) for row in box}, {wcswidth(box[0])}, "\n".join(box))
        self.assertIn(WIDE, "".join(box))
        os.write(term.master, b"\r")
        self.assertEqual(term.wait(), 1)
        self.assertNoLineReachesTheWidth(term.screen)


if __name__ == "__main__":
    unittest.main()
