"""What the Python tests of the built programs share: where the programs are, running them, reading
their diagnostics and the virtual destinations' logs."""

import os
import pathlib
import re
import subprocess
import tempfile
import threading
import unittest

SMFDUMP = os.environ.get("QUILLPLAY_SMFDUMP", "")
BUNDLE = pathlib.Path(os.environ.get("QUILLPLAY_BUNDLE_DIR", "/nonexistent"))
CORPUS = [pathlib.Path(p) for p in os.environ.get("QUILLPLAY_CORPUS", "").split(os.pathsep) if p]
# Generous: a run under the sanitizers on a busy 2-core machine.
RUN_TIMEOUT = 60

# smfdump names itself; the bundle's lines begin "quillplay: ".
DIAGNOSTIC = re.compile(rb"^smfdump: .+$")


def corpus_files():
    """Every MIDI file of the corpus folders that exist here, by name (the first folder wins)."""
    files = {}
    for folder in CORPUS:
        if folder.is_dir():
            for path in sorted(folder.rglob("*")):
                if path.suffix.lower() in (".mid", ".midi", ".kar", ".rmi") and path.is_file():
                    files.setdefault(path.name, path)
    return list(files.values())


class Run:
    def __init__(self, returncode, stdout, stderr, rusage=None):
        self.returncode, self.stdout, self.stderr, self.rusage = returncode, stdout, stderr, rusage

    def __repr__(self):
        return f"exit {self.returncode}, stderr {self.stderr[-2000:]!r}"


def run(args, env=None, executable=None, new_session=False, timeout=RUN_TIMEOUT, cwd=None):
    """Runs to the end, standard input empty, and keeps its resource usage (for its peak memory);
    new_session: without a controlling terminal. A run past timeout is killed and fails the test."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(args, executable=executable, env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=new_session)
        hung = threading.Event()

        def kill():
            hung.set()
            proc.kill()

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            _, status, rusage = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped: Popen must not wait
        if hung.is_set():
            raise AssertionError(f"{os.fsdecode(args[0])[-200:]!r} hung for {timeout} s")
        out.seek(0)
        err.seek(0)
        return Run(proc.returncode, out.read(), err.read(), rusage)


def smfdump(path, *options):
    return run([SMFDUMP, *options, str(path)])


class TestCase(unittest.TestCase):
    def assertRefused(self, result, what=""):
        """Exit status 1, nothing on standard output, exactly one diagnostic line."""
        self.assertEqual(result.returncode, 1, f"{what}: {result!r}")
        self.assertEqual(result.stdout, b"", what)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, f"{what}: one diagnostic line, got {result.stderr!r}")
        self.assertRegex(lines[0], DIAGNOSTIC, what)
