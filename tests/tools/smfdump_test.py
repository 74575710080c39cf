"""smfdump's command line: options in the GNU manner, its own prefix, and a failed write reported."""

import os
import pathlib
import subprocess
import tempfile
import unittest

import harness
from smfwrite import smf, tempo, track

VERSION = os.environ["QUILLPLAY_VERSION"].encode()
SONG = smf(0, 96, [track([(0, tempo(500000)), (0, b"\x90\x3c\x40"), (96, b"\x80\x3c\x00")])])
SUMMARY = b"tracks 1 messages 2 bytes 6 length 1.000000 seconds 0.500000\n"


def smfdump_to_full_device(*args):
    with open("/dev/full", "wb") as full:
        return subprocess.run([harness.SMFDUMP, *args], stdout=full, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=harness.RUN_TIMEOUT, check=False)


class CommandLine(harness.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = pathlib.Path(tmp.name)
        self.song = self.dir / "song.mid"
        self.song.write_bytes(SONG)
        (self.dir / "-s").write_bytes(SONG)

    def test_options(self):
        # (arguments, exit status, standard output or a part of it, a part of standard error)
        cases = [
            (["--help"], 0, b"Usage: smfdump [--summary] FILE\n", b""),
            (["-h"], 0, b"--summary", b""),
            (["--version"], 0, b"smfdump " + VERSION + b"\n", b""),
            (["-V"], 0, b"smfdump " + VERSION + b"\n", b""),
            (["--summary", "song.mid"], 0, SUMMARY, b""),
            (["song.mid", "-s"], 0, SUMMARY, b""),  # options after the file, as GNU permits
            (["--sum", "song.mid"], 0, SUMMARY, b""),  # an unambiguous abbreviation
            (["-s", "--", "-s"], 0, SUMMARY, b""),  # after "--", a file named like an option
            (["--bogus", "song.mid"], 2, b"", b"Try 'smfdump --help'"),
            (["-x", "song.mid"], 2, b"", b"Usage: smfdump"),
            ([], 2, b"", b"smfdump: missing FILE\n"),
            (["song.mid", "song.mid"], 2, b"", b"smfdump: one FILE only\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = harness.run([harness.SMFDUMP, *args], cwd=self.dir)
                self.assertEqual(result.returncode, status, result)
                self.assertIn(out, result.stdout)
                if status == 0:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(err, result.stderr)

    def test_refusal_is_prefixed_with_its_own_name(self):
        broken = self.dir / "broken.mid"
        broken.write_bytes(SONG[:-3])
        for path, reason in ((broken, b"at offset 0x"), (self.dir / "missing.mid", b"No such file")):
            with self.subTest(path=path.name):
                result = harness.run([harness.SMFDUMP, str(path)])
                self.assertRefused(result)
                self.assertTrue(result.stderr.startswith(b"smfdump: " + os.fsencode(path) + b": "))
                self.assertIn(reason, result.stderr)

    def test_failed_write_is_one_line_and_exit_1(self):
        for args in (["--summary", str(self.song)], [str(self.song)], ["--help"], ["--version"]):
            with self.subTest(args=args):
                result = smfdump_to_full_device(*args)
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stderr,
                                 b"smfdump: cannot write the output: No space left on device\n")


if __name__ == "__main__":
    unittest.main()
