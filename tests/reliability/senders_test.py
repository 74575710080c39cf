"""A second sender to the same destination: another run of ours is refused before it touches the
destination, and the lock goes with the run that held it, however that run ends."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import bundle
import faults_test
import harness


class SecondRun(faults_test.Interrupted):
    """While one run plays to a destination, a second run to it exits 1 with one line naming the
    first run's process, and leaves the destination alone; once the first is killed, a third run
    plays normally. With XDG_RUNTIME_DIR set, without it, and with a different one for each run."""

    def test_second_run_is_refused(self):
        runtime = tempfile.mkdtemp(dir=bundle.WORK)
        other_runtime = tempfile.mkdtemp(dir=bundle.WORK)
        for folder in (runtime, other_runtime):
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        for variant in ("XDG_RUNTIME_DIR set", "XDG_RUNTIME_DIR unset", "one each"):
            with self.subTest(variant):
                if self.log.exists():
                    self.log.unlink()
                env = bundle.environment([("Quillmarsh Port 1", self.log)])
                env.pop(b"XDG_RUNTIME_DIR", None)
                if variant != "XDG_RUNTIME_DIR unset":
                    env[b"XDG_RUNTIME_DIR"] = os.fsencode(runtime)
                first = subprocess.Popen([bundle.executable(self.app)], env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
                self.addCleanup(first.kill)
                bundle.wait_for(faults_test.sysex_begun(self.log), what="the SysEx to begin")
                before = bundle.read_log(self.log)[1][0]

                second_env = dict(env)
                if variant == "one each":
                    second_env[b"XDG_RUNTIME_DIR"] = os.fsencode(other_runtime)
                second = bundle.run_headless(bundle.executable(self.app), second_env)
                self.assertEqual(second.returncode, 1, second)
                refusal = (b"quillplay: Quillmarsh Port 1: already being played to by Quillplay "
                           b"(process %d); not sending to it as well" % first.pid)
                self.assertEqual(second.stderr.splitlines().count(refusal), 1, second.stderr)
                self.assertEqual(bundle.read_log(self.log)[1][0], before, "the log was touched")
                self.assertEqual(bundle.read_log(self.log)[0].count("destination Quillmarsh Port 1"),
                                 1, "the second run opened the destination")

                first.send_signal(signal.SIGKILL)
                first.wait(harness.RUN_TIMEOUT)
                song = self.dir / "short.mid"
                song.write_bytes(bundle.short_song())
                third = bundle.run_headless(
                    bundle.executable(bundle.copy_bundle(self.dir / variant, song.read_bytes())),
                    env)
                self.assertEqual(third.returncode, 0, third)
                self.assertEqual(bundle.log_bytes(self.log), bundle.song_bytes(song))


class OtherProgram(harness.TestCase):
    """Another program already writing to a virtual destination's log (as another program's port
    connected to an instrument): one line names it, and the song plays whole."""

    def test_other_writer_is_named(self):
        work = bundle.workdir()
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        song = work / "song.mid"
        song.write_bytes(bundle.short_song())
        app = bundle.copy_bundle(work, song.read_bytes())
        log = work / "port.log"
        log.touch()
        other = subprocess.Popen(
            [sys.executable, "-c", "import sys, time\nf = open(sys.argv[1], 'ab')\n"
             "print('ready', flush=True)\ntime.sleep(60)", str(log)],
            stdout=subprocess.PIPE)
        self.addCleanup(other.stdout.close)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        self.assertEqual(other.stdout.readline(), b"ready\n")
        result = bundle.run_headless(bundle.executable(app),
                                     bundle.environment([("Quillmarsh Port 1", log)]))
        self.assertEqual(result.returncode, 0, result)
        warning = re.compile(rb"^quillplay: Quillmarsh Port 1: another program is sending to it as "
                             rb"well \(\S+ \(process %d\)\); what the two send may mix$" % other.pid)
        self.assertEqual([line for line in result.stderr.splitlines() if warning.match(line)],
                         result.stderr.splitlines(), result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(song))


if __name__ == "__main__":
    unittest.main()
