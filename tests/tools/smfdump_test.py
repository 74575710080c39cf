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

    def test_a_raw_sysex_file_is_listed_as_the_player_paces_it(self):
        # Each message is due when the one before is through at 60000 bytes/s (in whole ms).
        dump = self.dir / "dump.SYX"
        dump.write_bytes(b"\xf0\x43\x10\x4c\xf7" + b"\xf0" + bytes(598) + b"\xf7" + b"\xf0\x7e\xf7")
        result = harness.run([harness.SMFDUMP, str(dump)])
        self.assertEqual((result.returncode, result.stderr), (0, b""), result)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], "0 0 0.000000 0.000000 f0 43 10 4c f7")
        self.assertTrue(lines[1].startswith("0 1 0.002000 0.001000 f0 00 00"), lines[1])
        self.assertEqual(lines[2], "0 11 0.022000 0.011000 f0 7e f7")
        self.assertEqual(lines[3:], ["length 0 0.024000"])
        result = harness.run([harness.SMFDUMP, "-s", str(dump)])
        self.assertEqual(result.stdout,
                         b"tracks 1 messages 3 bytes 608 length 0.024000 seconds 0.012000\n")

    def test_a_broken_raw_sysex_file_is_refused_with_its_offset(self):
        cases = [
            (b"", b"empty: a SysEx file begins with F0 at offset 0x0"),
            (b"\x43\x10\xf7", b"not a SysEx file: it begins with 0x43, not F0 at offset 0x0"),
            (b"\xf0\x01\xf7\xf0\x02\x90\x03\xf7",
             b"status byte 0x90 inside a SysEx message (begun at 0x3) at offset 0x5"),
            (b"\xf0\x01\xf7\xf0\x02\xf0\xf7",
             b"status byte 0xf0 inside a SysEx message (begun at 0x3) at offset 0x5"),
            (b"\xf0\x01\xf7\x05\xf0\xf7", b"0x05 between SysEx messages, not F0 at offset 0x3"),
            (b"\xf0\x01\xf7\xf0\x02", b"ends inside a SysEx message (begun at 0x3) at offset 0x5"),
        ]
        dump = self.dir / "dump.syx"
        for data, reason in cases:
            with self.subTest(data=data):
                dump.write_bytes(data)
                result = harness.run([harness.SMFDUMP, str(dump)])
                self.assertRefused(result)
                self.assertEqual(result.stderr, b"smfdump: " + os.fsencode(dump) + b": " + reason
                                 + b"\n")

    def test_failed_write_is_one_line_and_exit_1(self):
        for args in (["--summary", str(self.song)], [str(self.song)], ["--help"], ["--version"]):
            with self.subTest(args=args):
                result = smfdump_to_full_device(*args)
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stderr,
                                 b"smfdump: cannot write the output: No space left on device\n")


if __name__ == "__main__":
    unittest.main()
