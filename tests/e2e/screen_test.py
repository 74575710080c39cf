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
from smfwrite import smf, tempo, track

MENU = "[s] Stop  [q] Quit"
TITLE = "== Quillplay =="
STDOUT_DROPPED = "quillplay: standard output cannot be written"


def emulated(screen_bytes, columns=80, rows=24):
    screen = pyte.Screen(columns, rows)
    pyte.ByteStream(screen).feed(bytes(screen_bytes))
    return screen.display


def shown(screen_bytes):
    """The lines on the emulated screen once everything was written, trailing blanks dropped."""
    return [line.rstrip() for line in emulated(screen_bytes)]


def rows_showing(screen_bytes, text):
    """The rows where text begins on the emulated screen, a long line wrapped over several."""
    display = emulated(screen_bytes)
    joined = "".join(display)
    width = len(display[0])
    found, at = [], joined.find(text)
    while at != -1:
        found.append(at // width)
        at = joined.find(text, at + 1)
    return found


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
        """A line said on standard error while the window is drawn, from the main thread (`s`
        with standard output /dev/full) or from the player's (the destination's log /dev/full,
        first written a second in): it stays on screen, the window is drawn below it, and at the
        end nothing of the window is left."""
        late_note = smf(0, 96, [track([(0, tempo(500000)), (192, b"\x90\x3c\x40"),
                                       (960, b"\x80\x3c\x00")])])
        cases = {  # the destination's log, the keys, what is said, the exit status
            "standard output full": (None, b"s", STDOUT_DROPPED + ": the progress line is dropped",
                                     0),
            "the destination gone": ("/dev/full", b"", "quillplay: Quillmarsh Port 1: the "
                                     "destination went away (No space left on device); its "
                                     "output has stopped", 1),
        }
        for name, (log, keys, said, status) in cases.items():
            with self.subTest(name):
                app = bundle.copy_bundle(self.dir / name.replace(" ", "-"), late_note)
                env = bundle.environment([("Quillmarsh Port 1", log or self.log)], terminal=True)
                term = self.terminal()
                full = os.open("/dev/full", os.O_WRONLY)
                try:
                    term.start(bundle.executable(app), env, stdout=full if log is None else None)
                finally:
                    os.close(full)
                bundle.wait_for(lambda: MENU.encode() in term.screen, what="the window")
                os.write(term.master, keys)
                bundle.wait_for(lambda: said.encode() in term.screen, what="the warning")
                time.sleep(0.5)  # redrawn meanwhile: the bar moves
                lines = shown(term.screen)
                warning = rows_showing(term.screen, said)
                menu = rows_showing(term.screen, MENU)
                self.assertEqual(len(warning), 1, "\n".join(lines))
                self.assertEqual(len(menu), 1, "\n".join(lines))
                self.assertLess(warning[0], menu[0], "the warning is not above the window")
                os.write(term.master, b"q")
                self.assertEqual(term.wait(), status)
                lines = shown(term.screen)
                self.assertEqual(len(rows_showing(term.screen, said)), 1, "\n".join(lines))
                # The window's own rows only: other programs writing to /dev/full at the same time
                # are reported as its other senders, by name.
                self.assertEqual([line for line in lines if MENU in line or TITLE in line],
                                 [], "left of the window:\n" + "\n".join(lines))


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
