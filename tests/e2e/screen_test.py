"""What the terminal shows, judged by a terminal emulator (pyte) fed everything the program wrote:
a line written while the window is drawn stays above it, and nothing of the drawing is left behind;
a suspended program gives the terminal back and takes it again when resumed."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import pyte

import bundle
import harness
from app_e2e_test import song

MENU = "[s] Stop  [q] Quit"
STDOUT_DROPPED = "quillplay: standard output cannot be written"


def shown(screen_bytes, columns=80, rows=24):
    """The lines on the emulated screen once everything was written, trailing blanks dropped."""
    emulated = pyte.Screen(columns, rows)
    pyte.ByteStream(emulated).feed(bytes(screen_bytes))
    return [line.rstrip() for line in emulated.display]


class ScreenTestCase(harness.TestCase):
    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.log = self.dir / "port.log"
        self.app = bundle.copy_bundle(self.dir, song(20))
        self.env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)

    def terminal(self):
        term = bundle.Terminal()
        self.addCleanup(term.close)
        return term


class WarningMidSong(ScreenTestCase):
    def test_a_warning_stays_above_the_window_and_the_window_goes_at_exit(self):
        """Standard output /dev/full: `s` cannot print its line, which is said on standard error
        while the window is drawn. It stays on screen, the window is drawn below it, and at the
        end nothing of the window is left."""
        term = self.terminal()
        full = os.open("/dev/full", os.O_WRONLY)
        try:
            term.start(bundle.executable(self.app), self.env, stdout=full)
        finally:
            os.close(full)
        bundle.wait_for(lambda: MENU.encode() in term.screen, what="the window")
        os.write(term.master, b"s")
        bundle.wait_for(lambda: STDOUT_DROPPED.encode() in term.screen, what="the warning")
        time.sleep(0.5)  # redrawn meanwhile: the status line changes
        lines = shown(term.screen)
        warning = [i for i, line in enumerate(lines) if line.startswith(STDOUT_DROPPED)]
        menu = [i for i, line in enumerate(lines) if MENU in line]
        self.assertEqual(len(warning), 1, "\n".join(lines))
        self.assertEqual(len(menu), 1, "\n".join(lines))
        self.assertLess(warning[0], menu[0], "the warning is not above the window")
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        lines = shown(term.screen)
        self.assertEqual([line for line in lines if line.startswith(STDOUT_DROPPED)],
                         [STDOUT_DROPPED + ": the progress line is dropped"], "\n".join(lines))
        self.assertEqual([line for line in lines if MENU in line or "Quillplay" in line], [],
                         "left of the window:\n" + "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
