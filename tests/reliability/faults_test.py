"""Faults during playback on the real bundle: the quitting signals, SIGKILL, a slow destination."""

import os
import shutil
import signal
import subprocess
import threading
import time
import unittest

import bundle
import harness
from smfwrite import smf, sysex, tempo, track

# 60000 bytes of SysEx take a second at the speed the program sets: long enough to interrupt.
SYSEX = b"\xf0" + bytes(i % 0x80 for i in range(60000)) + b"\xf7"
NOTES_ON = [b"\x90\x3c\x64", b"\x91\x40\x64", b"\x99\x24\x64"]


def interrupted_song():
    """Three notes sound from the start, the long SysEx begins at an eighth of a beat, a fourth note
    is due at beat 8, and everything ends at beat 16: a signal arrives long before the end. The
    fourth note is far enough off for a signal that the program reads only after its second of
    grace, on a loaded machine, still to come before it."""
    return smf(0, 480, [track(
        [(0, tempo(500000))] + [(0, note) for note in NOTES_ON]
        + [(60, sysex(SYSEX[1:])), (3780, b"\x92\x43\x64")]
        + [(3840, b"\x80\x3c\x00"), (0, b"\x81\x40\x00"), (0, b"\x89\x24\x00"), (0, b"\x82\x43\x00")])])


def sysex_begun(log):
    def check():
        if not log.exists():
            return False
        return any(m.startswith(b"\xf0") for _, m in bundle.read_log(log)[1])
    return check


class Interrupted(harness.TestCase):
    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.app = bundle.copy_bundle(self.dir, interrupted_song())
        self.log = self.dir / "port.log"

    def assertEndedCleanly(self, what):
        """The sounding notes switched off, the SysEx whole, nothing due later sent, and the
        destination closed after the last message."""
        comments, messages = bundle.read_log(self.log)
        sent = [m for _, m in messages]
        self.assertEqual(sent[:3], NOTES_ON, what)
        pieces = [m for m in sent[3:] if m[0] < 0x80 or m[0] in (0xF0, 0xF7)]
        self.assertEqual(b"".join(pieces), SYSEX, f"{what}: the SysEx is not whole")
        self.assertEqual(bundle.sounding_notes(sent), set(), f"{what}: notes left sounding")
        self.assertNotIn(b"\x92\x43\x64", sent, f"{what}: a message not yet due was sent")
        self.assertEqual(comments[-1], "closed", what)
        self.assertTrue(self.log.read_text().endswith("# closed\n"), what)

    def assertScreenRestored(self, screen, what):
        for hide, show in ((b"\x1b[?25l", b"\x1b[?25h"), (b"\x1b[?1049h", b"\x1b[?1049l")):
            if hide in screen:
                self.assertGreater(screen.rfind(show), screen.rfind(hide), f"{what}: {show!r}")


class QuittingSignals(Interrupted):
    """SIGINT, SIGTERM and SIGHUP in the middle of the SysEx, in a terminal and without one: a clean
    end on the destination, the terminal's modes and screen restored, then the end by the signal."""

    def test_signals_mid_sysex(self):
        cases = [(signal.SIGINT, True), (signal.SIGTERM, True), (signal.SIGHUP, True),
                 (signal.SIGTERM, False)]
        for signum, terminal in cases:
            what = f"{signum.name} {'in a terminal' if terminal else 'headless'}"
            with self.subTest(what):
                if self.log.exists():
                    self.log.unlink()
                env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=terminal)
                if terminal:
                    term = bundle.Terminal()
                    self.addCleanup(term.close)
                    term.start(bundle.executable(self.app), env)
                    proc = term.proc
                else:
                    proc = subprocess.Popen([bundle.executable(self.app)], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True)
                bundle.wait_for(sysex_begun(self.log), what="the SysEx to begin")
                proc.send_signal(signum)
                code = term.wait() if terminal else proc.wait(harness.RUN_TIMEOUT)
                self.assertEqual(code, -signum, f"{what}: not ended by its signal after cleaning up")
                self.assertEndedCleanly(what)
                if terminal:
                    self.assertEqual(term.modes_after, term.modes_before, f"{what}: modes")
                    self.assertScreenRestored(bytes(term.screen), what)


class KilledRun(Interrupted):
    """SIGKILL mid-SysEx, in a terminal, leaves nothing that trips the next run on the same
    terminal and the same log: it plays the whole song and ends normally."""

    def test_run_after_sigkill_plays_normally(self):
        term = bundle.Terminal()
        self.addCleanup(term.close)
        env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)
        term.start(bundle.executable(self.app), env)
        bundle.wait_for(sysex_begun(self.log), what="the SysEx to begin")
        term.proc.kill()
        self.assertEqual(term.wait(), -signal.SIGKILL)

        song = self.dir / "short.mid"
        song.write_bytes(bundle.short_song())
        again = bundle.copy_bundle(self.dir / "again", song.read_bytes())
        term.start(bundle.executable(again), env)
        self.assertEqual(term.wait(), 0)
        self.assertEqual(bundle.log_bytes(self.log), bundle.song_bytes(song))
        self.assertEqual(bundle.read_log(self.log)[0][-1], "closed")


class ReportWhileExiting(harness.TestCase):
    """A diagnostic written by an output's thread while the exit's drain runs, after main has
    returned: a destination slower than the speed set (its log held open by another process, which
    is reported at the start) has its SysEx given up at the end. The diagnostics must still be
    there to write to, which the sanitizers check, and the run ends by its signal."""

    def test_give_up_reported_during_the_exit(self):
        work = bundle.workdir()
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        dump = bytes(i % 0x80 for i in range(3000))
        song = smf(0, 96, [track([(0, tempo(500000))] + [(0, sysex(dump + b"\xf7"))] * 3
                                 + [(96 * 20, b"\x90\x3c\x00")])])
        app = bundle.copy_bundle(work, song)
        log = work / "slow.log"
        log.touch()
        env = bundle.environment([("Quillmarsh Slow", f"{log}@1000")])
        with open(log, "ab"):  # another writer, named at the start
            proc = subprocess.Popen([bundle.executable(app)], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    start_new_session=True)
            bundle.wait_for(sysex_begun(log), what="the SysEx to begin")
            time.sleep(3)
            proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertNotIn(b"Sanitizer", err, err.decode(errors="replace")[:3000])
        self.assertEqual(proc.returncode, -signal.SIGTERM, err)
        self.assertRegex(err, rb"quillplay: Quillmarsh Slow: another program is sending to it")
        self.assertRegex(err, rb"quillplay: Quillmarsh Slow: the destination is too slow; ")


class Undelivered(harness.TestCase):
    """A song that did not arrive whole ends with status 1, not the 0 of a song played whole: its
    destination went away mid-song, or took its SysEx too slowly to be waited for at the end."""

    def setUp(self):
        self.work = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def play(self, song, log_spec):
        app = bundle.copy_bundle(self.work, song)
        return bundle.run_headless(bundle.executable(app),
                                   bundle.environment([("Quillmarsh Port 1", log_spec)]))

    def test_destination_gone_mid_song(self):
        # A note every tenth of a second for two seconds, into a pipe whose reader goes.
        notes = [(0, tempo(500000))] + [(48 if i else 0, bytes([0x90, 0x3c, 0x40 + i % 2]))
                                        for i in range(20)]
        fifo = self.work / "pipe"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)

        def notes_read():
            try:
                return bool(os.read(reader, 64))
            except BlockingIOError:
                return False

        def close_once_notes_come():
            # Gone mid-song, once the first notes are read: the program, started under a loaded
            # machine's sanitizers, may take longer to open the pipe than any fixed delay.
            try:
                bundle.wait_for(notes_read, timeout=20, what="the first notes in the pipe")
            finally:
                os.close(reader)

        closer = threading.Thread(target=close_once_notes_come)
        closer.start()
        self.addCleanup(closer.join)
        result = self.play(smf(0, 240, [track(notes)]), fifo)
        self.assertEqual(result.returncode, 1, result)
        self.assertRegex(result.stderr, rb"quillplay: Quillmarsh Port 1: the destination went away")

    def test_sysex_given_up_at_the_end(self):
        dump = bytes(i % 0x80 for i in range(3000)) + b"\xf7"
        result = self.play(smf(0, 96, [track([(0, tempo(500000))] + [(0, sysex(dump))] * 3)]),
                           f"{self.work / 'slow.log'}@1000")
        self.assertEqual(result.returncode, 1, result)
        self.assertRegex(result.stderr, rb"quillplay: Quillmarsh Port 1: the destination is too "
                                        rb"slow; 2 SysEx messages \(6004 bytes\) were not delivered")


class SlowDestination(harness.TestCase):
    """A destination that takes only 4000 bytes a second, far below the SysEx speed the program
    sets: pacing waits for it, and every byte arrives, in order, before the destination closes."""

    RATE = 4000

    def test_pacing_waits_and_nothing_is_dropped(self):
        work = bundle.workdir()
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        dump = b"\xf0" + bytes(i % 0x80 for i in range(4000)) + b"\xf7"
        song = work / "song.mid"
        song.write_bytes(smf(0, 96, [track(
            [(0, tempo(500000)), (0, b"\x90\x3c\x64"), (0, sysex(dump[1:]))]
            + [(12, bytes([0x91, 0x40 + i, 0x64])) for i in range(8)]
            + [(0, b"\x80\x3c\x00")] + [(0, bytes([0x81, 0x40 + i, 0])) for i in range(8)])]))
        app = bundle.copy_bundle(work, song.read_bytes())
        log = work / "slow.log"
        env = bundle.environment([("Quillmarsh Slow", f"{log}@{self.RATE}")])
        result = bundle.run_headless(bundle.executable(app), env)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(song), "bytes lost or reordered")
        comments, messages = bundle.read_log(log)
        self.assertEqual(comments[-1], "closed")
        pieces = [(t, m) for t, m in messages if m[0] < 0x80 or m[0] == 0xF0]
        took = pieces[-1][0] - pieces[0][0]
        sent_after_first = len(dump) - len(pieces[0][1])
        self.assertGreaterEqual(took, 0.9 * sent_after_first / self.RATE,
                                "the SysEx went faster than the destination takes it")


if __name__ == "__main__":
    unittest.main()
