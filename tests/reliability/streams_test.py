"""The standard streams in a hostile state: a pipe without a reader, a full device, descriptors
closed at start. None of them may end the process, change its exit status or cut the music short."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import bundle
import faults_test
import harness

STDOUT_DROPPED = b"quillplay: standard output cannot be written"


def reader_gone_pipe():
    """The write end of a pipe whose reader has already gone."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class ProgressLine(faults_test.Interrupted):
    """`s` twice with standard output a pipe whose reader has gone (`| head -n1` after its line),
    or /dev/full, then `q`: the progress line is dropped with one diagnostic, and the run ends as
    it always does: exit 0, no note left sounding, the destination closed, the terminal restored."""

    def test_stop_command_with_failing_stdout(self):
        for name in ("a pipe without a reader", "/dev/full"):
            with self.subTest(name):
                if self.log.exists():
                    self.log.unlink()
                out = reader_gone_pipe() if name != "/dev/full" else os.open("/dev/full", os.O_WRONLY)
                term = bundle.Terminal()
                self.addCleanup(term.close)
                env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)
                try:
                    term.start(bundle.executable(self.app), env, stdout=out)
                finally:
                    os.close(out)
                bundle.wait_for(faults_test.sysex_begun(self.log), what="the SysEx to begin")
                for key in (b"s", b"s", b"q"):
                    os.write(term.master, key)
                    time.sleep(0.2)
                self.assertEqual(term.wait(), 0, name)
                self.assertEndedCleanly(name)
                self.assertEqual(term.modes_after, term.modes_before, f"{name}: modes")
                self.assertScreenRestored(bytes(term.screen), name)
                self.assertEqual(bytes(term.screen).count(STDOUT_DROPPED), 1, bytes(term.screen))


    def test_quitting_while_stdout_blocks(self):
        """Standard output a pipe that nobody reads and that is full: the progress line blocks the
        program's main thread, yet SIGTERM still ends the run cleanly, by SIGTERM."""
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)  # the program's writes must wait, as on a real pipe
        self.addCleanup(os.close, read_end)
        term = bundle.Terminal()
        self.addCleanup(term.close)
        env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)
        try:
            term.start(bundle.executable(self.app), env, stdout=write_end)
        finally:
            os.close(write_end)
        bundle.wait_for(faults_test.sysex_begun(self.log), what="the SysEx to begin")
        os.write(term.master, b"s")
        time.sleep(0.5)
        self.assertIsNone(term.proc.poll())
        term.proc.send_signal(signal.SIGTERM)
        self.assertEqual(term.wait(), -signal.SIGTERM)
        self.assertEndedCleanly("SIGTERM while stdout blocks")
        self.assertEqual(term.modes_after, term.modes_before, "modes")
        self.assertScreenRestored(bytes(term.screen), "SIGTERM while stdout blocks")


class ExitStatuses(harness.TestCase):
    """Every exit status the manual page lists, whatever the standard streams are."""

    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.song = self.dir / "song.mid"
        self.song.write_bytes(bundle.short_song())

    def make_road(self, road):
        """A bundle and destinations that take the run down that road."""
        app = bundle.copy_bundle(self.dir / road, self.song.read_bytes())
        resources = app / "Contents" / "Resources"
        log = self.dir / f"{road}.log"
        destinations = [("Quillmarsh Port 1", log)]
        if road == "missing qmain.nib":
            (resources / "qmain.nib").unlink()
        elif road == "invalid qmain.nib":
            (resources / "qmain.nib").write_bytes(b"{")
        elif road == "missing Resource.mid":
            (resources / "Resource.mid").unlink()
        elif road == "no destination":
            destinations = []
        return bundle.executable(app), bundle.environment(destinations), log

    def run_with_streams(self, exe, env, streams):
        closing = {"fd 1 closed": (1,), "fd 2 closed": (2,), "fds 0 to 2 closed": (0, 1, 2)}
        target = None
        if streams == "a pipe without a reader":
            target = reader_gone_pipe()
        elif streams == "/dev/full":
            target = os.open("/dev/full", os.O_WRONLY)
        closed = closing.get(streams, ())
        try:
            proc = subprocess.Popen(
                [exe], env=env, stdin=subprocess.DEVNULL, stdout=target, stderr=target,
                start_new_session=True, preexec_fn=lambda: [os.close(fd) for fd in closed])
        finally:
            if target is not None:
                os.close(target)
        try:
            return proc.wait(harness.RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise

    def test_statuses_hold(self):
        roads = {"played": 0, "missing qmain.nib": 102, "invalid qmain.nib": 101,
                 "missing Resource.mid": 1, "no destination": 1}
        streams = ["a pipe without a reader", "/dev/full", "fd 1 closed", "fd 2 closed",
                   "fds 0 to 2 closed"]
        for road, status in roads.items():
            exe, env, log = self.make_road(road)
            for stream in streams:
                with self.subTest(road=road, streams=stream):
                    if log.exists():
                        log.unlink()
                    self.assertEqual(self.run_with_streams(exe, env, stream), status)
                    if road == "played":
                        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))
                        self.assertEqual(bundle.read_log(log)[0][-1], "closed")


if __name__ == "__main__":
    unittest.main()
