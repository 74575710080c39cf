"""The quitting signals end the program in every phase of its start: arriving before it has set
them up, and while it is stuck in a call that does not return."""

import errno
import os
import shutil
import signal
import subprocess
import time
import unittest

import bundle
import faults_test
import harness

# How long the program gives a stuck start to take the signal, and its shutdown to end, with room
# for a loaded machine.
STUCK_END_WITHIN = 1 + 10 + 10


class StartupSignals(faults_test.Interrupted):
    def test_signal_pending_before_the_start_is_not_lost(self):
        """Sent before the program has set up its signals (here: pending, blocked, across exec):
        the run ends at once when its loop starts, cleanly, long before the song's end."""
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signum.name):
                if self.log.exists():
                    self.log.unlink()
                env = bundle.environment([("Quillmarsh Port 1", self.log)])

                def pending():
                    signal.pthread_sigmask(signal.SIG_BLOCK, [signum])
                    os.kill(os.getpid(), signum)

                started = time.monotonic()
                proc = subprocess.Popen([bundle.executable(self.app)], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True,
                                        preexec_fn=pending)
                code = proc.wait(harness.RUN_TIMEOUT)
                self.assertIn(code, (0, -signum, 128 + signum), signum.name)
                self.assertLess(time.monotonic() - started, 6, "it played on")
                comments, messages = bundle.read_log(self.log)
                self.assertEqual(bundle.sounding_notes([m for _, m in messages]), set())
                self.assertEqual(comments[-1], "closed")

    def test_signal_while_stuck_in_the_start_ends_it(self):
        """The destination's log is a FIFO whose reader reads nothing and is full: the start blocks
        in its first write. SIGTERM still ends the program, by SIGTERM."""
        fifo = self.dir / "stuck.log"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, writer)
        try:
            while True:
                os.write(writer, b"x" * 4096)
        except BlockingIOError as full:
            self.assertEqual(full.errno, errno.EAGAIN)
        env = bundle.environment([("Quillmarsh Port 1", fifo)])
        proc = subprocess.Popen([bundle.executable(self.app)], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        time.sleep(1)
        self.assertIsNone(proc.poll(), "the start did not block")
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(STUCK_END_WITHIN)
        except subprocess.TimeoutExpired:
            raise AssertionError("SIGTERM did not end a start stuck in a call") from None
        self.assertEqual(code, -signal.SIGTERM)
        print(f"ended {time.monotonic() - sent:.1f} s after SIGTERM")


if __name__ == "__main__":
    unittest.main()
