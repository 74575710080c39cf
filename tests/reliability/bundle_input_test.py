"""Hostile input on the real bundle: a damaged Resource.mid, executable paths that do not fit, and
destination names that are empty, long or not UTF-8."""

import os
import shutil
import unittest

import bundle
import cuts
import harness

RESOURCE_TAIL = b".app/Contents/Resources/Resource.mid"
TAIL_MAX = 250


def alert_tail(result):
    """The explanation of the headless "Cannot open MIDI File Resource" alert."""
    for line in result.stderr.splitlines():
        if line.startswith(bundle.ALERT_FILE + b": "):
            return line[len(bundle.ALERT_FILE) + 2:]
    raise AssertionError(f"no file alert: {result!r}")


class BundleTestCase(harness.TestCase):
    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.log = self.dir / "port.log"
        self.env = bundle.environment([("Quillmarsh Port 1", self.log)])

    def assertAlertedWithoutOutput(self, result, what):
        """Exit status 1 after the file alert, and no destination was opened."""
        self.assertEqual(result.returncode, 1, f"{what}: {result!r}")
        tail = alert_tail(result)
        self.assertFalse(self.log.exists(), f"{what}: a destination was opened")
        return tail

    def assertPlayedWhole(self, result, song, what):
        self.assertEqual(result.returncode, 0, f"{what}: {result!r}")
        self.assertEqual(bundle.log_bytes(self.log), bundle.song_bytes(song), what)


class DamagedResource(BundleTestCase):
    """A bundle whose Resource.mid is cut short (a few cuts: each run starts the program) or over
    the size cap: the file alert with the path's tail, exit 1, no destination opened."""

    def test_cut_or_oversized_resource_is_refused(self):
        data = (harness.BUNDLE / "Contents" / "Resources" / "Resource.mid").read_bytes()
        offsets, end = cuts.layout(data)
        self.assertIsNotNone(end, "Resource.mid does not hold its declared tracks")
        for offset in sorted({0, 13, 22, offsets[len(offsets) // 2], end - 1}):
            with self.subTest(cut=offset):
                app = bundle.copy_bundle(self.dir / f"cut{offset}", data[:offset])
                result = bundle.run_headless(bundle.executable(app), self.env)
                tail = self.assertAlertedWithoutOutput(result, f"cut at {offset}")
                self.assertTrue(tail.endswith(b"Quillplay.app/Contents/Resources/Resource.mid"))
        with self.subTest("over the size cap"):
            app = bundle.copy_bundle(self.dir / "huge", data)
            with open(app / "Contents" / "Resources" / "Resource.mid", "r+b") as f:
                f.truncate((256 << 20) + 1)
            result = bundle.run_headless(bundle.executable(app), self.env)
            self.assertAlertedWithoutOutput(result, "over the size cap")


class SpecialFiles(BundleTestCase):
    """A FIFO with no writer, or a device, in place of Resource.mid or qmain.nib is refused at once
    with its reason line, and the program ends with the file's status instead of waiting on it."""

    def test_fifo_or_device_as_a_resource(self):
        for name in ("Resource.mid", "qmain.nib"):
            for kind in ("fifo", "device"):
                with self.subTest(f"{name} as a {kind}"):
                    app = bundle.copy_bundle(self.dir / f"{name}-{kind}")
                    path = app / "Contents" / "Resources" / name
                    path.unlink()
                    if kind == "fifo":
                        os.mkfifo(path)
                    else:
                        path.symlink_to("/dev/zero")
                    result = bundle.run_headless(bundle.executable(app), self.env, timeout=20)
                    if name == "Resource.mid":
                        self.assertAlertedWithoutOutput(result, f"{name} as a {kind}")
                        line = rb"quillplay: Resource\.mid: not a regular file"
                    else:
                        self.assertEqual(result.returncode, 102, repr(result))
                        line = rb"quillplay: qmain\.nib: cannot read /.*/Resources/qmain\.nib: " \
                            rb"not a regular file"
                    self.assertRegex(result.stderr, b"(?m)^" + line + b"$")


class ExecutablePaths(BundleTestCase):
    """The executable path and the text before its ".app" at the lengths where the fixed buffers end,
    and with bytes that are not ASCII. A path that fits plays; one that does not takes the failure
    road (exit 1, the file alert with a tail of the path) and never writes past a buffer (the asan
    preset runs this too)."""

    def setUp(self):
        super().setUp()
        self.song = self.dir / "song.mid"
        self.song.write_bytes(bundle.short_song())
        self.app = bundle.copy_bundle(self.dir, self.song.read_bytes())

    def long_argv0(self, length):
        """A path of exactly length bytes to the executable, long after its ".app"."""
        head = os.fsencode(self.app / "Contents" / "MacOS") + b"/"
        pad = length - len(head) - len(b"Quillplay")
        path = head + b"./" * (pad // 2) + b"/" * (pad % 2) + b"Quillplay"
        self.assertEqual(len(path), length)
        return path

    def deep_bundle(self, base, prefix_length, name_bytes=b"n"):
        """A link to the bundle in folders under base/name_bytes so deep that the text before ".app"
        has prefix_length bytes; returns the executable's path through it."""
        folder = os.fsencode(self.dir / base) + b"/" + name_bytes
        os.makedirs(folder)
        stem = b"/Quillplay"
        while (left := prefix_length - len(folder) - len(stem)) > 0:
            # Each step adds "/" and a name; never leave a single byte, which no step can fill.
            part = left - 1 if left <= 201 else (199 if left == 202 else 200)
            folder += b"/" + b"d" * part
            os.mkdir(folder)
        self.assertEqual(len(folder) + len(stem), prefix_length)
        os.symlink(self.app, folder + stem + b".app")
        return folder + stem + b".app/Contents/MacOS/Quillplay"

    def assertFailureRoad(self, result, argv0, what):
        tail = self.assertAlertedWithoutOutput(result, what)
        self.assertTrue(0 < len(tail) <= TAIL_MAX, f"{what}: tail of {len(tail)} bytes")
        remainder = argv0.split(b".app")[0]
        self.assertTrue(argv0.endswith(tail) or (remainder + RESOURCE_TAIL).endswith(tail),
                        f"{what}: {tail!r} is no tail of the path")

    def test_paths_at_the_buffer_limits(self):
        exe = bundle.executable(self.app)
        cases = [  # (what, argv0, plays)
            ("executable path of 1023 bytes", self.long_argv0(1023), True),
            ("executable path of 1024 bytes", self.long_argv0(1024), False),
            ("executable path of 4096 bytes", self.long_argv0(4096), False),
            ("987 bytes before .app", self.deep_bundle("a", 987), True),
            ("988 bytes before .app", self.deep_bundle("b", 988), False),
        ]
        for what, argv0, plays in cases:
            with self.subTest(what):
                if self.log.exists():
                    self.log.unlink()
                # The 4096-byte path is too long for execve itself: it is only the program's argv[0].
                result = bundle.run_headless(exe if len(argv0) >= 4096 else argv0, self.env, argv0)
                if plays:
                    self.assertPlayedWhole(result, self.song, what)
                else:
                    self.assertFailureRoad(result, argv0, what)

    def test_paths_with_bytes_outside_ascii(self):
        utf8 = "Lieder für Kätchen ♪".encode()
        not_utf8 = b"caf\xe9 \xff\xfe"
        cases = [("UTF-8", utf8, 300, True), ("not UTF-8", not_utf8, 300, True),
                 ("UTF-8, 988 bytes before .app", utf8, 988, False)]
        for i, (what, name, length, plays) in enumerate(cases):
            with self.subTest(what):
                if self.log.exists():
                    self.log.unlink()
                argv0 = self.deep_bundle(str(i), length, name)
                result = bundle.run_headless(argv0, self.env)
                if plays:
                    self.assertPlayedWhole(result, self.song, what)
                else:
                    self.assertFailureRoad(result, argv0, what)


class DestinationNames(BundleTestCase):
    """Names that are empty, very long or not UTF-8 never disturb the search: the last destination
    whose first ten characters are "Quillmarsh", whatever follows (bytes that are not UTF-8, a
    character without a Mac OS Roman form), gets the music, and where none matches, the first
    destination of all does."""

    def test_hostile_names(self):
        song = self.dir / "song.mid"
        song.write_bytes(bundle.short_song())
        app = bundle.copy_bundle(self.dir, song.read_bytes())
        long_name = "Synth " + "x" * 5000
        layouts = [  # (what, names, index of the one that gets the music)
            ("hostile names around a match",
             [b"", long_name, b"\xff\xfe\x80", b"Quillmarsh Port 1", b"Quillmarsh \xff\xfe",
              "Quillmarsh ✓", b"Quillmar", b"\xc3\x28"], 5),
            ("a very long matching name last", [b"Quillmarsh Port 1", "Quillmarsh " + "z" * 5000], 1),
            ("no match: the first, empty, name", [b"", b"\xff", long_name], 0),
        ]
        for what, names, chosen in layouts:
            with self.subTest(what):
                folder = self.dir / what.replace(" ", "_").replace(",", "").replace(":", "")
                folder.mkdir()
                logs = [folder / f"{i}.log" for i in range(len(names))]
                env = bundle.environment(list(zip(names, logs)))
                result = bundle.run_headless(bundle.executable(app), env)
                self.assertEqual(result.returncode, 0, f"{what}: {result!r}")
                for i, log in enumerate(logs):
                    received = bundle.log_bytes(log) if log.exists() else b""
                    if i == chosen:
                        self.assertEqual(received, bundle.song_bytes(song), f"{what}: {names[i]!r}")
                    else:
                        self.assertEqual(received, b"", f"{what}: {names[i]!r} got messages")


if __name__ == "__main__":
    unittest.main()
