"""What the terminal shows, judged by a terminal emulator (pyte) fed everything the program wrote:
a line written while the window is drawn stays above it, and nothing of the drawing is left behind;
a suspended program gives the terminal back and takes it again when resumed."""

import fcntl
import os
import shutil
import signal
import subprocess
import termios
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


class SuspendAndResume(ScreenTestCase):
    def test_stopped_it_gives_the_terminal_back_and_resumed_it_takes_keys_again(self):
        """In an interactive shell: Ctrl-Z (a byte, since the terminal is raw) or a SIGTSTP from
        elsewhere stops the program with its window erased and the cursor shown; after fg the
        window is drawn again, the terminal is raw again, and q quits at once."""
        for how in ("Ctrl-Z", "SIGTSTP"):
            with self.subTest(how):
                term = self.terminal()
                env = dict(self.env)
                env[b"PS1"] = b"$ "
                env[b"APP"] = os.fsencode(bundle.executable(self.app))
                shell = subprocess.Popen(
                    ["bash", "--norc", "--noprofile", "-i"], env=env, stdin=term.slave,
                    stdout=term.slave, stderr=term.slave, start_new_session=True,
                    preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
                self.addCleanup(shell.kill)
                bundle.wait_for(lambda: b"$ " in term.screen, what="the prompt")
                os.write(term.master, b'"$APP"\n')
                bundle.wait_for(lambda: MENU.encode() in term.screen, what="the window")
                if how == "Ctrl-Z":
                    os.write(term.master, b"\x1a")
                else:
                    os.killpg(os.tcgetpgrp(term.master), signal.SIGTSTP)
                bundle.wait_for(lambda: b"Stopped" in term.screen, what="the job stopped")
                stopped = bytes(term.screen)
                self.assertEqual([line for line in shown(stopped) if MENU in line], [],
                                 "the window was left on screen")
                self.assertGreater(stopped.rfind(b"\x1b[?25h"), stopped.rfind(b"\x1b[?25l"),
                                   "the cursor was left hidden")
                mark = len(term.screen)
                os.write(term.master, b"fg\n")
                bundle.wait_for(lambda: MENU.encode() in term.screen[mark:], what="the window again")
                self.assertEqual(termios.tcgetattr(term.slave)[3] & (termios.ICANON | termios.ECHO),
                                 0, "the terminal is not raw again")
                os.write(term.master, b"q")
                bundle.wait_for(lambda: term.screen.endswith(b"$ "), what="q to quit")
                os.write(term.master, b'echo "status-$?"\n')
                bundle.wait_for(lambda: b"status-0" in term.screen[mark:], what="its status")
                os.write(term.master, b"exit\n")
                shell.wait(harness.RUN_TIMEOUT)


if __name__ == "__main__":
    unittest.main()
