"""The installed quillplay command, as cmake --install lays it out: its options, the destination
list, and a song given on the command line played through a private bundle that never outlives the
run."""

import fcntl
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import bundle
import harness
from smfwrite import smf, sysex, tempo, track

VERSION = os.environ["QUILLPLAY_VERSION"].encode()
CLEANER_TIMEOUT = 10


def entries(folder):
    return list(folder.iterdir())


# Another user in a shared folder: as soon as a hidden bundle appears, it takes the name that the
# bundle would be renamed to. Prints "ready" once it watches.
HOSTILE_WATCHER = r"""
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
libc.inotify_add_watch(fd, os.fsencode(sys.argv[1]), 0x100 | 0x80)  # IN_CREATE | IN_MOVED_TO
print("ready", flush=True)
while True:
    data = os.read(fd, 65536)
    while data:
        _, _, _, length = struct.unpack_from("iIII", data)
        name = data[16:16 + length].rstrip(b"\0")
        data = data[16 + length:]
        if name.startswith(b".quillplay-song-"):
            try:
                os.close(os.open(os.path.join(os.fsencode(sys.argv[1]), name[1:]),
                                 os.O_CREAT | os.O_WRONLY, 0o644))
            except OSError:
                pass
"""


# In a shared folder like /tmp (root's, sticky, writable by all), the hostile watcher runs there as
# another user, then the command line given runs five times. Prints each exit status. The watcher,
# on the same CPU and of a real-time priority, runs as soon as the hidden name appears: as a fast
# attacker would.
IN_A_SHARED_TMP = r"""
import os, subprocess, sys
shared = sys.argv[1]
cpu = str(min(os.sched_getaffinity(0)))
watcher = subprocess.Popen(["taskset", "-c", cpu, "chrt", "-f", "10",
                            "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            sys.executable, "-c", sys.argv[2], shared], stdout=subprocess.PIPE)
assert watcher.stdout.readline() == b"ready\n"
for _ in range(5):
    print(subprocess.run(["taskset", "-c", cpu, *sys.argv[3:]],
                         stdin=subprocess.DEVNULL).returncode, flush=True)
watcher.kill()
"""


def closing(*fds):
    """For preexec_fn: the child starts with these descriptors closed."""
    return lambda: [os.close(fd) for fd in fds]


def song(beats):
    """A note held for beats at 120 beats a minute."""
    return smf(0, 96, [track([(0, tempo(500000)), (0, b"\x90\x3c\x40"),
                              (96 * beats, b"\x80\x3c\x00")])])


def start_long_song(test, env, log):
    """Starts a 10 s song and waits for its first note."""
    test.song.write_bytes(song(20))
    proc = subprocess.Popen([test.quillplay, test.song], env=env, cwd=test.dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    test.addCleanup(lambda: proc.poll() is None and proc.kill())
    bundle.wait_for(lambda: log.exists() and bundle.read_log(log)[1], what="the first note")
    return proc


class LauncherTestCase(harness.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = bundle.workdir()
        install = subprocess.run([os.environ["QUILLPLAY_CMAKE"], "--install",
                                  os.environ["QUILLPLAY_BUILD_DIR"], "--prefix", cls.prefix],
                                 capture_output=True, check=False)
        if install.returncode != 0:
            raise AssertionError(install.stderr.decode())
        cls.prefix.chmod(0o755)  # for a run as another user
        cls.quillplay = cls.prefix / "bin" / "quillplay"
        cls.installed_song = (cls.prefix / "lib/quillplay/Quillplay.app/Contents/Resources"
                              / "Resource.mid")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.runtime = self.dir / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.song = self.dir / "song.mid"
        self.song.write_bytes(song(1))

    def environment(self, destinations):
        env = bundle.environment(destinations)
        env[b"XDG_RUNTIME_DIR"] = os.fsencode(self.runtime)
        env[b"TMPDIR"] = os.fsencode(self.dir / "no-such-folder")
        env[b"LC_ALL"] = b"C.UTF-8"  # names written as they are
        return env

    def quillplay_run(self, *args, destinations=(), env=None):
        return harness.run([self.quillplay, *args], cwd=self.dir, new_session=True,
                           env=env if env is not None else self.environment(destinations))

    def played_on_a_terminal(self, term_name, *args):
        """What a run to its end drew on a terminal of that TERM."""
        term = bundle.Terminal()
        self.addCleanup(term.close)
        env = self.environment([("Quillmarsh Port 1", self.dir / "port.log")])
        env[b"QUILLPLAY_FRONT_END"] = b"terminal"
        env[b"TERM"] = term_name
        term.start(self.quillplay, env, cwd=self.dir, args=args)
        self.assertEqual(term.wait(), 0)
        return bytes(term.screen)

    def assertPaced(self, rate, speed):
        """Never faster than the speed; a wake-up late under load only slows it, and 10% still
        tells the speeds the tests set from one another."""
        self.assertLess(rate, 1.02 * speed, f"{rate:.0f} bytes/s")
        self.assertGreater(rate, 0.90 * speed, f"{rate:.0f} bytes/s")

    def assertNothingLeft(self, folder=None):
        folder = folder or self.runtime
        bundle.wait_for(lambda: not entries(folder), CLEANER_TIMEOUT,
                        f"the private bundle in {folder} to be removed")


class Options(LauncherTestCase):
    def test_install_puts_the_commands_manuals_and_completions_under_the_prefix(self):
        for path, version_in in (("bin/quillplay", None), ("bin/smfdump", None),
                                 ("share/man/man1/quillplay.1", b'"quillplay ' + VERSION + b'"'),
                                 ("share/man/man1/smfdump.1", b'"smfdump ' + VERSION + b'"'),
                                 ("share/bash-completion/completions/quillplay", None),
                                 ("share/bash-completion/completions/smfdump", None)):
            with self.subTest(path):
                self.assertTrue((self.prefix / path).is_file())
                if version_in is not None:
                    self.assertIn(version_in, (self.prefix / path).read_bytes().splitlines()[0])

    def test_options(self):
        # (arguments, exit status, a part of standard output, a part of standard error)
        usage = b"Usage: quillplay [OPTION]... [FILE]...\n"
        cases = [
            (["--help"], 0, usage, b""),
            (["-h"], 0, b"--list", b""),
            (["--he"], 0, usage, b""),  # an unambiguous abbreviation
            (["--version"], 0, b"quillplay " + VERSION + b"\n", b""),
            (["-V"], 0, b"quillplay " + VERSION + b"\n", b""),
            # A wrong option: one diagnostic line, its text made printable, then the usage.
            (["--bogus"], 2, b"", b"quillplay: unrecognized option '--bogus'\n" + usage
                                  + b"Try 'quillplay --help' for more information.\n"),
            (["-x"], 2, b"", b"quillplay: invalid option -- 'x'\n" + usage),
            (["-lx"], 2, b"", b"quillplay: invalid option -- 'x'\n"),
            (["--list=1"], 2, b"", b"quillplay: option '--list' doesn't allow an argument\n"),
            (["--sysex"], 2, b"", b"quillplay: option '--sysex' is ambiguous\n"),
            (["-p"], 2, b"", b"quillplay: option requires an argument -- 'p'\n"),
            (["--\x1b[2J"], 2, b"", b"quillplay: unrecognized option '--\\x1b[2J'\n"),
            (["--list", "song.mid"], 2, b"", b"quillplay: --list takes no FILE\n" + usage),
            (["song.mid", "-l"], 2, b"", b"--list takes no FILE"),  # options after FILE count
            (["--port"], 2, b"", b"quillplay: option '--port' requires an argument\n" + usage),
            (["--port="], 2, b"", b"quillplay: --port takes the name or client:port of a "
                                   b"destination\n" + usage),
            (["--sysex-speed", "30000", "--sysex-gap=40", "--help"], 0, usage, b""),
            (["--sysex-speed=99"], 2, b"", b"quillplay: --sysex-speed takes a whole number of "
                                           b"bytes per second from 100 to 10000000, not \"99\"\n"),
            (["--sysex-speed", "10000001"], 2, b"", b"from 100 to 10000000, not \"10000001\""),
            (["--sysex-speed", "-5"], 2, b"", b"not \"-5\""),
            (["--sysex-speed", "3e4"], 2, b"", b"not \"3e4\""),
            (["--sysex-gap", "10001"], 2, b"", b"quillplay: --sysex-gap takes a whole number of "
                                               b"milliseconds from 0 to 10000, not \"10001\"\n"),
            (["--sysex-gap", ""], 2, b"", b"not \"\""),
            (["--file-gap", "0.25", "--file-gap=3600", "-h"], 0, usage, b""),
            (["--file-gap", "3600.001"], 2, b"", b"quillplay: --file-gap takes seconds from 0 to "
                                                 b"3600, with at most three decimals, not "
                                                 b"\"3600.001\"\n"),
            (["--file-gap", "1.2345"], 2, b"", b"not \"1.2345\""),
            (["--file-gap", "-1"], 2, b"", b"not \"-1\""),
            (["--file-gap", "1."], 2, b"", b"not \"1.\""),
            (["--file-gap", ".5"], 2, b"", b"not \".5\""),
            (["--reset", "gs", "--reset=none", "--reset-wait", "0", "-h"], 0, usage, b""),
            (["--reset", "mt32"], 2, b"", b"quillplay: --reset takes gm, gs, xg or none, not "
                                          b"\"mt32\"\n"),
            (["--reset-wait", "10001"], 2, b"", b"quillplay: --reset-wait takes a whole number of "
                                                b"milliseconds from 0 to 10000, not \"10001\"\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                run = self.quillplay_run(*args)
                self.assertEqual(run.returncode, status, run)
                self.assertIn(out, run.stdout)
                self.assertIn(err, run.stderr)
                if status == 0:
                    self.assertEqual(run.stderr, b"")
                else:
                    self.assertEqual(run.stdout, b"")

    def test_a_wrong_option_is_named_by_the_command_not_by_how_it_was_started(self):
        run = harness.run([b"/odd\x1b]0;name\x07", "-x"], executable=self.quillplay,
                          cwd=self.dir, new_session=True, env=self.environment([]))
        self.assertEqual(run.returncode, 2, run)
        self.assertTrue(run.stderr.startswith(b"quillplay: invalid option -- 'x'\n"), run)

    def test_help_and_list_report_a_failed_write(self):
        # Standard output full, or closed (the command must not take /dev/null for it).
        for args in (["--help"], ["--version"], ["--list"]):
            for closed, error in ((False, b"No space left on device"),
                                  (True, b"Bad file descriptor")):
                with self.subTest(args=args, closed=closed), open("/dev/full", "wb") as full:
                    proc = subprocess.run([self.quillplay, *args], stdout=full,
                                          stderr=subprocess.PIPE,
                                          preexec_fn=closing(1) if closed else None,
                                          env=self.environment([("Synth", None)]), check=False)
                    self.assertEqual(proc.returncode, 1)
                    self.assertEqual(proc.stderr, b"quillplay: cannot write the output: "
                                     + error + b"\n")

    def test_a_command_without_its_bundle_says_where_it_looked(self):
        moved = self.dir / "bin"
        moved.mkdir()
        shutil.copy(self.quillplay, moved / "quillplay")
        for args in ([], ["song.mid"]):
            with self.subTest(args=args):
                run = harness.run([moved / "quillplay", *args], cwd=self.dir, new_session=True,
                                  env=self.environment([]))
                self.assertEqual((run.returncode, run.stdout), (1, b""), run)
                expected = (b"quillplay: cannot run the installed program "
                            + os.fsencode(moved) + b"/../lib/quillplay/Quillplay.app/Contents/"
                            b"MacOS/Quillplay: No such file or directory\n")
                self.assertEqual(run.stderr, expected)
                self.assertEqual(entries(self.runtime), [])


class List(LauncherTestCase):
    def test_list_names_the_destination_that_the_program_plays_to(self):
        # (destination names, the listing); then the song is played and only the starred
        # destination may receive it.
        cases = [
            (["Midi Through Port-0", "Quillmarsh A", "Synth"],
             b"  Midi Through Port-0\n* Quillmarsh A\n  Synth\n"
             b"* plays to Quillmarsh A (name begins with Quillmarsh)\n"),
            (["Quillmarsh A", "Quillmarsh B", "Synth"],
             b"  Quillmarsh A\n* Quillmarsh B\n  Synth\n"
             b"* plays to Quillmarsh B (name begins with Quillmarsh, last of 2 such)\n"),
            # Control characters, C1 among them, shown as \xNN, as the program shows them.
            (["Midi\x1b[2J\u009b Through", "quillmarsh lower", "Synth \x07"],
             b"* Midi\\x1b[2J\\xc2\\x9b Through\n  quillmarsh lower\n  Synth \\x07\n"
             b"* plays to Midi\\x1b[2J\\xc2\\x9b Through (no Quillmarsh: the first destination)\n"),
            # Names without a Mac OS Roman form count by their first ten characters too.
            (["Midi Through Port-0", "Quillmarsh MIDI 1 \u266a", "Quillmarsh Dv\u0159\u00e1k"],
             b"  Midi Through Port-0\n  Quillmarsh MIDI 1 \xe2\x99\xaa\n* Quillmarsh Dv\xc5\x99\xc3\xa1k\n"
             b"* plays to Quillmarsh Dv\xc5\x99\xc3\xa1k (name begins with Quillmarsh, last of 2 such)\n"),
            (["Synth", "Quillmarsh MIDI 1 \u266a"],
             b"  Synth\n* Quillmarsh MIDI 1 \xe2\x99\xaa\n"
             b"* plays to Quillmarsh MIDI 1 \xe2\x99\xaa (name begins with Quillmarsh)\n"),
        ]
        for names, listing in cases:
            with self.subTest(names=names):
                logs = [self.dir / f"{i}.log" for i in range(len(names))]
                for log in logs:
                    log.unlink(missing_ok=True)
                destinations = list(zip(names, logs))
                run = self.quillplay_run("--list", destinations=destinations)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, listing, b""))

                played = self.quillplay_run("song.mid", destinations=destinations)
                self.assertEqual(played.returncode, 0, played)
                lines = listing.splitlines()
                chosen = [i for i, line in enumerate(lines[:-1]) if line.startswith(b"* ")]
                received = [i for i, (_, log) in enumerate(destinations) if log.exists()]
                self.assertEqual(received, chosen)
                if b"no Quillmarsh" in lines[-1]:  # the program names it as the list does
                    self.assertIn(b'playing to the first one, "' + lines[chosen[0]][2:] + b'"\n',
                                  played.stderr)

    def test_names_are_written_in_the_locales_charset(self):
        # What the charset cannot show is written as \xNN, never as bytes that an 8-bit terminal
        # would take for C1 controls.
        name = "Quillmarsh Dv\u0159\u00e1k \u266a"
        for locale, shown in ((b"C.UTF-8", name.encode()),
                              (b"C", b"Quillmarsh Dv\\xc5\\x99\\xc3\\xa1k \\xe2\\x99\\xaa")):
            with self.subTest(locale=locale):
                env = self.environment([(name, None)])
                env[b"LC_ALL"] = locale
                run = self.quillplay_run("--list", env=env)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (0, b"* " + shown + b"\n* plays to " + shown
                                  + b" (name begins with Quillmarsh)\n", b""))
                run = self.quillplay_run(name + ".mid", env=env)
                self.assertEqual((run.returncode, run.stderr),
                                 (1, b"quillplay: " + shown + b".mid: No such file or directory\n"))

    def test_no_destination_and_unknown_backend(self):
        run = self.quillplay_run("--list")
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout, b"No MIDI destinations: the program would stop with "
                                     b"\"No MIDI Port found\".\n")
        env = self.environment([])
        env[b"QUILLPLAY_MIDI_BACKEND"] = b"carrier-pigeon"
        run = self.quillplay_run("-l", env=env)
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stdout, b"")
        self.assertIn(b"quillplay: unknown MIDI backend \"carrier-pigeon\"", run.stderr)


class Choices(LauncherTestCase):
    """The destination chosen by name, and an instrument's SysEx speed and pause."""

    NAMES = ["Midi Through Port-0", "Quillmarsh A", "Synth", "Synth 2"]

    def destinations(self):
        logs = {name: self.dir / f"{i}.log" for i, name in enumerate(self.NAMES)}
        for log in logs.values():
            log.unlink(missing_ok=True)
        return logs, list(logs.items())

    def test_a_port_chooses_the_destination_in_the_list_and_for_the_song(self):
        # (PORT, the one chosen or None, a part of the one line on standard error)
        cases = [
            ("Synth", "Synth", b""),
            ("Midi", "Midi Through Port-0", b""),  # the beginning of a name
            ("Synth 2", "Synth 2", b""),
            ("Syn", None, b'quillplay: --port "Syn" matches 2 destinations: "Synth", "Synth 2"\n'),
            ("Organ", None, b'quillplay: --port "Organ" matches no destination; the destinations '
                            b'are: "Midi Through Port-0", "Quillmarsh A", "Synth", "Synth 2"\n'),
        ]
        for port, chosen, err in cases:
            with self.subTest(port=port):
                logs, destinations = self.destinations()
                listed = self.quillplay_run("--list", "-p", port, destinations=destinations)
                played = self.quillplay_run("--port", port, "song.mid", destinations=destinations)
                received = [name for name, log in logs.items() if log.exists()]
                if chosen is None:
                    for run in (listed, played):
                        self.assertEqual((run.returncode, run.stdout, run.stderr), (1, b"", err))
                    self.assertEqual(received, [], "something was sent")
                    self.assertEqual(entries(self.runtime), [])
                    continue
                expected = b"".join((b"* " if name == chosen else b"  ") + name.encode() + b"\n"
                                    for name in self.NAMES)
                expected += f"* plays to {chosen} (chosen by --port)\n".encode()
                self.assertEqual((listed.returncode, listed.stdout, listed.stderr),
                                 (0, expected, b""))
                self.assertEqual(played.returncode, 0, played)
                self.assertEqual(received, [chosen])
                self.assertEqual(bundle.log_bytes(logs[chosen]), bundle.song_bytes(self.song))
                self.assertNothingLeft()  # before a refused run looks at the folder

    def test_a_choice_exported_by_the_shell_is_not_taken(self):
        logs, destinations = self.destinations()
        env = self.environment(destinations)
        env[b"QUILLPLAY_PORT"] = b"Synth"
        env[b"QUILLPLAY_SYSEX_SPEED"] = b"0"
        run = self.quillplay_run("song.mid", env=env)
        self.assertEqual((run.returncode, run.stderr), (0, b""), run)
        self.assertEqual([name for name, log in logs.items() if log.exists()], ["Quillmarsh A"])

    def test_verbose_writes_a_line_per_message_and_a_summary(self):
        self.song.write_bytes(smf(0, 96, [track([(0, tempo(500000)), (0, b"\x90\x3c\x40"),
                                                 (0, sysex(bytes(998) + b"\xf7")),
                                                 (96, b"\x80\x3c\x00")])]))
        logs, destinations = self.destinations()
        run = self.quillplay_run("-v", "song.mid", destinations=destinations)
        self.assertEqual(run.returncode, 0, run)
        line = (r"quillplay: Quillmarsh A: due (\d+\.\d{6}) s, handed over (\d+\.\d{6}) s "
                r"\((-?\d+\.\d{3}) ms late\): ")
        lines = run.stderr.decode().splitlines()
        self.assertEqual(len(lines), 4, run.stderr)
        for index, shown in enumerate(["90 3c 40", "f0 00 00 00 00 00 00 00 ... (1000 bytes)",
                                       "80 3c 00"]):
            self.assertRegex(lines[index], "^" + line + re.escape(shown) + "$")
        due = [float(re.match(line, each).group(1)) for each in lines[:3]]
        self.assertAlmostEqual(due[2] - due[0], 0.5, delta=0.01)
        self.assertRegex(lines[3], r"^quillplay: Quillmarsh A: sent 3 messages, 1006 bytes; the "
                                   r"worst handed over \d+\.\d{3} ms late$")

    def test_the_instruments_speed_and_pause_pace_the_sysex(self):
        dump = [(0, sysex(bytes(12000) + b"\xf7")), (0, sysex(bytes(598) + b"\xf7")),
                (0, b"\x90\x3c\x40"), (0, b"\x80\x3c\x00")]
        self.song.write_bytes(smf(0, 96, [track(dump)]))
        logs, destinations = self.destinations()
        log = logs["Quillmarsh A"]
        run = self.quillplay_run("--sysex-speed", "30000", "--sysex-gap", "40", "song.mid",
                                 destinations=destinations)
        self.assertEqual((run.returncode, run.stderr), (0, b""), run)
        comments, pieces = bundle.read_log(log)
        self.assertIn("max-sysex-speed 60000", comments)  # the program's own setting stays
        self.assertEqual(b"".join(m for _, m in pieces), bundle.song_bytes(self.song))
        first = [t for t, m in pieces[:47]]  # the 12 KiB SysEx, 256 bytes a piece
        rate = 256 * 46 / (first[-1] - first[0])
        self.assertPaced(rate, 30000)
        end_of_first = first[-1] + len(pieces[46][1]) / 30000
        self.assertEqual(pieces[47][1][0], 0xF0)
        self.assertGreaterEqual(pieces[47][0] - end_of_first, 0.040)
        end_of_second = pieces[49][0] + len(pieces[49][1]) / 30000
        self.assertEqual(pieces[50][1], b"\x90\x3c\x40")
        self.assertGreaterEqual(pieces[50][0] - end_of_second, 0.040)


class Settings(LauncherTestCase):
    """The settings file: a default port, and per destination its SysEx speed and pause."""

    NAMES = ["Midi Through Port-0", "Quillmarsh A", "Synth"]

    def settings_env(self, text, config_home=True):
        logs = {name: self.dir / f"{i}.log" for i, name in enumerate(self.NAMES)}
        for log in logs.values():
            log.unlink(missing_ok=True)
        env = self.environment(list(logs.items()))
        folder = self.dir / "config"
        if config_home:
            env[b"XDG_CONFIG_HOME"] = os.fsencode(folder)
        else:
            env.pop(b"XDG_CONFIG_HOME", None)
            env[b"HOME"] = os.fsencode(self.dir)
            folder = self.dir / ".config"
        (folder / "quillplay").mkdir(parents=True, exist_ok=True)
        path = folder / "quillplay" / "settings"
        path.write_bytes(text)
        return env, logs, path

    def test_a_malformed_file_stops_the_run_with_one_line_naming_its_place(self):
        # (the file, the line and its problem)
        cases = [
            (b"speed = 1\n", b"line 1: unknown setting \"speed\" before any [destination] "
                             b"(only port)"),
            (b"# mine\n\n[Synth]\nsysex-speed = 0\n",
             b"line 4: sysex-speed takes bytes per second from 100 to 10000000, not \"0\""),
            (b"[Synth]\nsysex-gap = 40 ms\n",
             b"line 2: sysex-gap takes milliseconds from 0 to 10000, not \"40 ms\""),
            (b"[Synth]\nsysex-pause = 40\n",
             b"line 2: unknown setting \"sysex-pause\" (sysex-speed or sysex-gap)"),
            (b"[Synth\n", b"line 1: a section is a destination's name in brackets, such as "
                          b"[SY-55 MIDI 1]"),
            (b"[ ]\n", b"line 1: a section is a destination's name in brackets"),
            (b"port Synth\n", b"line 1: expected NAME = VALUE, a [destination] or a # comment"),
            (b"port =\n", b"line 1: port has no value"),
        ]
        for text, problem in cases:
            with self.subTest(text=text):
                env, logs, path = self.settings_env(text)
                for args in (["--list"], ["song.mid"]):
                    run = self.quillplay_run(*args, env=env)
                    self.assertEqual((run.returncode, run.stdout), (1, b""), run)
                    [line] = run.stderr.splitlines()
                    self.assertTrue(line.startswith(b"quillplay: " + os.fsencode(path) + b": "
                                                    + problem), line)
                self.assertEqual([log for log in logs.values() if log.exists()], [])

    def test_the_default_port_is_marked_as_from_the_settings_and_an_option_wins(self):
        env, logs, path = self.settings_env(b"port = Synth\n")
        run = self.quillplay_run("--list", env=env)
        self.assertEqual((run.returncode, run.stderr), (0, b""), run)
        self.assertEqual(run.stdout, b"  Midi Through Port-0\n  Quillmarsh A\n* Synth\n"
                                     b"* plays to Synth (from the settings)\n")
        run = self.quillplay_run("--list", "-p", "Midi", env=env)
        self.assertIn(b"* plays to Midi Through Port-0 (chosen by --port)\n", run.stdout)
        played = self.quillplay_run("song.mid", env=env)
        self.assertEqual(played.returncode, 0, played)
        self.assertEqual([name for name, log in logs.items() if log.exists()], ["Synth"])

        env, logs, path = self.settings_env(b"port = Organ\n", config_home=False)
        run = self.quillplay_run("song.mid", env=env)
        self.assertEqual((run.returncode, run.stdout), (1, b""), run)
        self.assertEqual(run.stderr, b"quillplay: " + os.fsencode(path) + b': port "Organ" '
                         b'matches no destination; the destinations are: "Midi Through Port-0", '
                         b'"Quillmarsh A", "Synth"\n')
        self.assertEqual([log for log in logs.values() if log.exists()], [])

    def test_the_destinations_speed_and_pause_apply_to_it_alone_and_options_win(self):
        dump = [(0, sysex(bytes(6000) + b"\xf7")), (0, sysex(bytes(98) + b"\xf7"))]
        self.song.write_bytes(smf(0, 96, [track(dump)]))
        text = b"[Synth]\nsysex-speed = 20000\nsysex-gap = 50\n[Quillmarsh]\nsysex-speed = 30000\n"

        def pace(*args):
            env, logs, _ = self.settings_env(text)
            run = self.quillplay_run(*args, "song.mid", env=env)
            self.assertEqual(run.returncode, 0, run)
            # Only the program's own word on playing to a destination not named Quillmarsh.
            self.assertEqual([line for line in run.stderr.splitlines()
                              if b"no destination's name begins" not in line], [], run)
            [log] = [log for log in logs.values() if log.exists()]
            pieces = bundle.read_log(log)[1]
            self.assertEqual(b"".join(m for _, m in pieces), bundle.song_bytes(self.song))
            rate = 256 * 23 / (pieces[23][0] - pieces[0][0])  # the 6 KiB SysEx's whole pieces
            gap = pieces[24][0] - pieces[23][0] - len(pieces[23][1]) / rate
            return rate, gap, len(pieces[23][1])

        for args, speed, least_gap in ((["-p", "Synth"], 20000, 0.050),
                                       ([], 30000, 0.0),  # Quillmarsh A, by its name's beginning
                                       (["-p", "Synth", "--sysex-speed", "40000",
                                         "--sysex-gap", "0"], 40000, 0.0)):
            with self.subTest(args=args):
                rate, gap, last_piece = pace(*args)
                self.assertPaced(rate, speed)
                if least_gap == 0:
                    # With no pause the next SysEx keeps to the pace of the one before, which lets
                    # a piece after one that went out late catch up by four pieces at most.
                    self.assertGreaterEqual(gap, -4 * last_piece / speed - 0.0001)
                    self.assertLess(gap, 0.030)
                else:
                    self.assertGreaterEqual(gap, least_gap - 0.0001)  # the log's rounding


class SysExFile(LauncherTestCase):
    """A raw SysEx file: its messages sent whole and in order, paced, with the pause between."""

    def test_every_message_arrives_in_order_paced_and_with_the_pause(self):
        messages = [b"\xf0\x43\x10\x4c\x00\x00\x7e\x00\xf7", b"\xf0" + bytes(range(100)) * 60 + b"\xf7",
                    b"\xf0\x7e\x7f\x09\x01\xf7"]
        dump = self.dir / "voices.syx"
        dump.write_bytes(b"".join(messages))
        log = self.dir / "port.log"
        run = self.quillplay_run("--sysex-speed", "20000", "--sysex-gap", "30", "voices.syx",
                                 destinations=[("Quillmarsh Port 1", log)])
        ended = time.monotonic()
        self.assertEqual((run.returncode, run.stderr), (0, b""), run)
        pieces = bundle.read_log(log)[1]
        self.assertEqual(b"".join(m for _, m in pieces), b"".join(messages))
        starts = [i for i, (_, m) in enumerate(pieces) if m[0] == 0xF0]
        self.assertEqual(len(starts), 3)
        body = pieces[starts[1]:starts[2]]
        rate = sum(len(m) for _, m in body[:-1]) / (body[-1][0] - body[0][0])
        self.assertPaced(rate, 20000)
        for first in starts[1:]:
            last_time, last = pieces[first - 1]
            self.assertGreaterEqual(pieces[first][0] - last_time - len(last) / 20000, 0.030)
        # The song ends as the last byte is through, then its two-beat tail of a second; timed
        # from the first byte (the log's clock is the monotonic one), not from a start that a
        # loaded machine's sanitizer build can take most of a second over.
        total = sum(len(m) for m in messages)
        self.assertLess(ended - pieces[0][0], total / 20000 + 2 * 0.030 + 1 + 1.0)
        self.assertNothingLeft()

    def test_a_broken_file_is_refused_before_anything_is_sent(self):
        log = self.dir / "port.log"
        for data, reason in ((b"\x43\xf7", b"not a SysEx file: it begins with 0x43, not F0 at "
                                            b"offset 0x0"),
                             (b"\xf0\x01\xf7\xf0\x02", b"ends inside a SysEx message (begun at "
                                                    b"0x3) at offset 0x5")):
            with self.subTest(data=data):
                (self.dir / "dump.syx").write_bytes(data)
                run = self.quillplay_run("dump.syx", destinations=[("Quillmarsh Port 1", log)])
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (1, b"", b"quillplay: dump.syx: " + reason + b"\n"))
                self.assertFalse(log.exists(), "a destination was opened")
                self.assertEqual(entries(self.runtime), [])


class SeveralFiles(LauncherTestCase):
    """Files in a row in one run, a pause apart, each checked before anything is sent."""

    def files(self):
        first = smf(0, 96, [track([(0, tempo(250000)), (0, b"\x90\x3c\x40"),
                                   (48, b"\x80\x3c\x00"), (96, b"\xc0\x05")])])  # 0.375 s
        second = b"\xf0\x43\x10\x4c\xf7" + b"\xf0" + bytes(range(64)) * 8 + b"\xf7"
        third = smf(1, 480, [track([(0, tempo(500000))]),
                             track([(240, b"\x91\x40\x50"), (0, sysex(b"\x7e\x7f\xf7")),
                                    (240, b"\x81\x40\x00")])])
        for name, data in (("a.mid", first), ("b.syx", second), ("c.mid", third)):
            (self.dir / name).write_bytes(data)
        return [b"\x90\x3c\x40\x80\x3c\x00\xc0\x05", second,
                b"\x91\x40\x50\xf0\x7e\x7f\xf7\x81\x40\x00"]

    def test_three_files_arrive_in_order_whole_and_a_pause_apart(self):
        parts = self.files()
        log = self.dir / "port.log"
        run = self.quillplay_run("--file-gap", "0.3", "a.mid", "b.syx", "c.mid",
                                 destinations=[("Quillmarsh Port 1", log)])
        self.assertEqual((run.returncode, run.stderr), (0, b""), run)
        messages = bundle.read_log(log)[1]
        self.assertEqual(b"".join(m for _, m in messages), b"".join(parts))
        times = [t for t, _ in messages]
        # a.mid: its program change at 0.375 s, its end; then the pause; b.syx from its start.
        self.assertAlmostEqual(times[2] - times[0], 0.375, delta=0.02)
        self.assertAlmostEqual(times[3] - times[0], 0.375 + 0.3, delta=0.02)
        ends_b = next(i for i, (_, m) in enumerate(messages) if m == b"\x91\x40\x50")
        # c.mid's first note is a quarter beat in, at its own tempo: 0.25 s after its start.
        self.assertGreaterEqual(times[ends_b] - times[ends_b - 1], 0.3 + 0.25 - 0.02)
        self.assertNothingLeft()

    def test_the_terminal_names_each_file_in_turn_with_its_time(self):
        """Drawn, the line under the window shows the time as it goes; said in lines (a terminal
        that cannot draw), each file is named once, without the time."""
        (self.dir / "a.mid").write_bytes(song(3))  # 1.5 s
        (self.dir / "b.syx").write_bytes(b"\xf0\x43\x10\x4c\xf7")
        (self.dir / "long \x1b[31m name.mid").write_bytes(song(5))  # 2.5 s
        to = b" to Quillmarsh Port 1"
        long_name = b"Playing long \\x1b[31m name.mid (3 of 3)"
        for term_name, shown in (
                (b"xterm", [b"Playing a.mid (1 of 3), 0:00 / 0:01" + to,
                            b"Playing a.mid (1 of 3), 0:01 / 0:01" + to,
                            b"Playing b.syx (2 of 3), 0:00 / 0:00" + to,
                            long_name + b", 0:02 / 0:02" + to]),
                (b"dumb", [b"Playing to Quillmarsh Port 1\r\n",
                           b"\nPlaying a.mid (1 of 3)" + to + b"\r\n",
                           b"\nPlaying b.syx (2 of 3)" + to + b"\r\n",
                           b"\n" + long_name + to + b"\r\n"])):
            with self.subTest(term=term_name):
                screen = self.played_on_a_terminal(
                    term_name, "--file-gap", "1", "a.mid", "b.syx", "long \x1b[31m name.mid")
                places = [screen.find(line) for line in shown]
                self.assertNotIn(-1, places, screen)
                self.assertEqual(places, sorted(places), "not in turn")
                self.assertNotIn(b"\x1b[31m", screen, "a control character reached the terminal")

    def test_a_bad_last_file_is_refused_before_the_first_is_sent(self):
        self.files()
        (self.dir / "c.mid").write_bytes((self.dir / "c.mid").read_bytes()[:-2])
        (self.dir / "d.syx").write_bytes(b"\xf0\x01")
        log = self.dir / "port.log"
        for files, line in ((["a.mid", "b.syx", "c.mid"], b"quillplay: c.mid: "),
                            (["a.mid", "d.syx"], b"quillplay: d.syx: ends inside a SysEx message"),
                            (["a.mid", "missing.mid"], b"quillplay: missing.mid: No such file")):
            with self.subTest(files=files):
                run = self.quillplay_run(*files, destinations=[("Quillmarsh Port 1", log)])
                self.assertEqual((run.returncode, run.stdout), (1, b""), run)
                self.assertEqual(len(run.stderr.splitlines()), 1, run)
                self.assertTrue(run.stderr.startswith(line), run)
                self.assertFalse(log.exists(), "a destination was opened")
                self.assertEqual(entries(self.runtime), [])


# A line of --verbose: due and handed-over seconds, and the first bytes.
TRACE = re.compile(r"^quillplay: [^:]+: due ([0-9.]+) s, handed over ([0-9.]+) s ")


class Reset(LauncherTestCase):
    """A reset before the song, through the paced path, and a wait before its first event."""

    def test_the_reset_goes_first_and_the_song_waits_for_the_instrument(self):
        resets = {"gm": b"\xf0\x7e\x7f\x09\x01\xf7",
                  "gs": b"\xf0\x41\x10\x42\x12\x40\x00\x7f\x00\x41\xf7",
                  "xg": b"\xf0\x43\x10\x4c\x00\x00\x7e\x00\xf7"}
        log = self.dir / "port.log"
        for kind, wait, args in (("gs", 0.100, []), ("gm", 0.400, ["--reset-wait", "400"]),
                                 ("xg", 0.0, ["--reset-wait=0"])):
            with self.subTest(kind=kind, wait=wait):
                log.unlink(missing_ok=True)
                run = self.quillplay_run("--verbose", "--reset", kind, *args, "song.mid",
                                         destinations=[("Quillmarsh Port 1", log)])
                self.assertEqual(run.returncode, 0, run)
                messages = bundle.read_log(log)[1]
                self.assertEqual([m for _, m in messages],
                                 [resets[kind], b"\x90\x3c\x40", b"\x80\x3c\x00"])
                # The wait is the song's: its first event is due that long after the reset...
                traced = [TRACE.match(line) for line in run.stderr.decode().splitlines()]
                (reset_due, reset_handed), (first_due, _), (last_due, _) = [
                    (float(m[1]), float(m[2])) for m in traced if m]
                self.assertGreaterEqual(first_due - reset_due, wait)
                self.assertLess(first_due - reset_due, wait + 0.05)
                # ...and is never sent sooner, though a loaded machine may hand the reset over late,
                # and write it some milliseconds after handing it over (here, under the sanitizers,
                # up to 16 ms with every core busy).
                first = messages[1][0] - messages[0][0]
                self.assertGreaterEqual(first, wait - (reset_handed - reset_due) - 0.05)
                self.assertLess(first, wait + 0.05)
                # The song keeps its own time after the wait: the note lasts its beat.
                self.assertAlmostEqual(last_due - first_due, 0.5, delta=0.002)


    def test_the_terminal_times_the_song_not_the_reset(self):
        self.song.write_bytes(song(3))  # 1.5 s, after the reset and its wait of 0.6 s
        screen = self.played_on_a_terminal(b"xterm", "--reset", "gs", "--reset-wait", "600",
                                           "song.mid")
        for line in (b"Playing song.mid, 0:00 / 0:01 to ", b"Playing song.mid, 0:01 / 0:01 to "):
            self.assertIn(line, screen)
        self.assertNotIn(b"0:02", screen)


class SongFile(LauncherTestCase):
    def test_plays_the_file_without_touching_the_installed_bundle(self):
        installed = self.installed_song.read_bytes()
        log = self.dir / "port.log"
        (self.dir / "elsewhere").mkdir()
        run = harness.run([self.quillplay, "../song.mid"], cwd=self.dir / "elsewhere",
                          new_session=True, env=self.environment([("Quillmarsh Port 1", log)]))
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))
        self.assertEqual(self.installed_song.read_bytes(), installed)
        self.assertNothingLeft()

    def test_a_file_that_cannot_be_played_is_refused_before_any_midi(self):
        os.mkfifo(self.dir / "fifo.mid")
        (self.dir / "cut.mid").write_bytes(song(1)[:-3])
        (self.dir / "-l").write_bytes(song(1))  # named like an option, played after "--"
        cases = [
            (["missing.mid"], b"quillplay: missing.mid: No such file or directory\n"),
            (["."], b"quillplay: .: Is a directory\n"),
            (["fifo.mid"], b"quillplay: fifo.mid: not a regular file\n"),
            (["cut.mid"], b"quillplay: cut.mid: chunk 'MTrk' declares 19 bytes but 16 remain"),
        ]
        (self.dir / "locked.mid").write_bytes(song(1))
        (self.dir / "locked.mid").chmod(0)
        # Root reads every file: as root, the unreadable file is tried as nobody.
        as_reader = [] if os.geteuid() != 0 else ["setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups"]
        cases.append((["locked.mid"], b"quillplay: locked.mid: Permission denied\n"))
        log = self.dir / "port.log"
        for args, line in cases:
            with self.subTest(args=args):
                command = (as_reader if args == ["locked.mid"] else []) + [self.quillplay, *args]
                run = harness.run(command, cwd=self.dir, new_session=True,
                                  env=self.environment([("Quillmarsh Port 1", log)]))
                self.assertEqual(run.returncode, 1, run)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(len(run.stderr.splitlines()), 1, run)
                self.assertTrue(run.stderr.startswith(line), run)
                self.assertFalse(log.exists(), "a destination was opened")
                self.assertEqual(entries(self.runtime), [])
        run = self.quillplay_run("--", "-l", destinations=[("Quillmarsh Port 1", log)])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))


    def test_the_bytes_played_are_the_bytes_checked(self):
        log = self.dir / "port.log"
        env = self.environment([("Quillmarsh Port 1", log)])
        checked = self.dir / "checked.mid"
        checked.write_bytes(self.song.read_bytes())
        decoy = smf(0, 96, [track([(0, b"\x90\x40\x40"), (96, b"\x80\x40\x00")])])
        # A deleted file named by /dev/fd/N, with a decoy at the name its link now reads.
        fd = os.open(self.song, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        self.song.unlink()
        (self.dir / "song.mid (deleted)").write_bytes(decoy)
        proc = subprocess.run([self.quillplay, f"/dev/fd/{fd}"], cwd=self.dir, env=env,
                              pass_fds=(fd,), capture_output=True, start_new_session=True,
                              timeout=harness.RUN_TIMEOUT, check=False)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(checked))

        # The file replaced once it has been checked, as soon as its private bundle appears.
        log.unlink()
        shutil.copy(checked, self.song)
        (self.dir / "decoy.mid").write_bytes(decoy)
        proc = subprocess.Popen([self.quillplay, self.song], cwd=self.dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + harness.RUN_TIMEOUT
        while not entries(self.runtime) and time.monotonic() < deadline:
            pass
        os.replace(self.dir / "decoy.mid", self.song)
        _, err = proc.communicate(timeout=harness.RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(checked))
        self.assertNothingLeft()


class PrivateBundle(LauncherTestCase):
    """The bundle is the user's own while the song plays, and gone however the run ends."""

    def test_private_while_playing_and_removed_on_every_way_out(self):
        log = self.dir / "port.log"
        for base_variable, how in ((b"XDG_RUNTIME_DIR", signal.SIGTERM),
                                   (b"TMPDIR", signal.SIGKILL)):
            with self.subTest(base=base_variable, signal=how):
                log.unlink(missing_ok=True)
                env = self.environment([("Quillmarsh Port 1", log)])
                base = self.runtime
                if base_variable == b"TMPDIR":
                    base = self.dir / "tmp"
                    base.mkdir()
                    del env[b"XDG_RUNTIME_DIR"]
                    env[b"TMPDIR"] = os.fsencode(base)
                proc = start_long_song(self, env, log)
                [private] = entries(base)
                self.assertRegex(private.name, r"^quillplay-song-\w{6}$")
                self.assertEqual(stat.S_IMODE(private.stat().st_mode), 0o700)
                resource = private / "Quillplay.app/Contents/Resources/Resource.mid"
                self.assertEqual(resource.read_bytes(), self.song.read_bytes())
                proc.send_signal(how)
                proc.wait(timeout=harness.RUN_TIMEOUT)
                self.assertNothingLeft(base)

        run = self.quillplay_run("song.mid")  # no destination: the program's failed start
        self.assertEqual(run.returncode, 1, run)
        self.assertNothingLeft()

    def test_closed_standard_streams_leave_nothing_behind(self):
        log = self.dir / "port.log"
        for fds in ((0,), (1,), (2,), (0, 1, 2)):
            with self.subTest(closed=fds):
                log.unlink(missing_ok=True)
                proc = subprocess.run([self.quillplay, "song.mid"], cwd=self.dir,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, preexec_fn=closing(*fds),
                                      start_new_session=True, timeout=harness.RUN_TIMEOUT,
                                      env=self.environment([("Quillmarsh Port 1", log)]),
                                      check=False)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))
                self.assertNothingLeft()

    def test_a_runtime_folder_the_program_cannot_start_from_is_passed_over(self):
        # The program would take the text before that ".app" for its bundle, or cannot keep a
        # path that long (1023 bytes).
        tmp = self.dir / "tmp"
        tmp.mkdir()
        log = self.dir / "port.log"
        deep = self.dir.joinpath(*["d" * 200] * 5)
        for runtime in (self.dir / "session.app", deep):
            with self.subTest(runtime=str(runtime)[-40:]):
                runtime.mkdir(mode=0o700, parents=True)
                log.unlink(missing_ok=True)
                env = self.environment([("Quillmarsh Port 1", log)])
                env[b"XDG_RUNTIME_DIR"] = os.fsencode(runtime)
                env[b"TMPDIR"] = os.fsencode(tmp)
                run = harness.run([self.quillplay, "song.mid"], cwd=self.dir, new_session=True,
                                  env=env)
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))
                self.assertEqual(entries(runtime), [])
                self.assertNothingLeft(tmp)

    def test_installed_under_a_prefix_holding_app(self):
        # A user named j.appleton installing to ~/.local.
        prefix = self.dir / "home" / "j.appleton" / ".local"
        install = subprocess.run([os.environ["QUILLPLAY_CMAKE"], "--install",
                                  os.environ["QUILLPLAY_BUILD_DIR"], "--prefix", prefix],
                                 capture_output=True, check=False)
        self.assertEqual(install.returncode, 0, install.stderr)
        installed = (prefix / "lib/quillplay/Quillplay.app/Contents/Resources/Resource.mid")
        installed.write_bytes(smf(0, 96, [track([(0, b"\x90\x40\x40"), (96, b"\x80\x40\x00")])]))
        log = self.dir / "port.log"
        for args, played in (([], installed), (["song.mid"], self.song)):
            with self.subTest(args=args):
                log.unlink(missing_ok=True)
                run = harness.run([prefix / "bin" / "quillplay", *args], cwd=self.dir,
                                  new_session=True,
                                  env=self.environment([("Quillmarsh Port 1", log)]))
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(played))
                self.assertNothingLeft()

    def test_bundles_of_killed_runs_are_removed_at_the_next_start(self):
        def make(name, extra=None):
            resources = self.runtime / name / "Quillplay.app/Contents/Resources"
            resources.mkdir(parents=True)
            (resources / "Resource.mid").symlink_to(self.song)
            if extra:
                (resources / extra).write_bytes(b"")
            return self.runtime / name

        stale = make("quillplay-song-AAAAAA")
        in_use = make("quillplay-song-BBBBBB")
        lock = os.open(in_use, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, lock)
        fcntl.flock(lock, fcntl.LOCK_EX)
        foreign = make("quillplay-song-CCCCCC", extra="notes.txt")
        unfinished_old = make(".quillplay-song-DDDDDD")
        os.utime(unfinished_old, (time.time() - 3600, time.time() - 3600))
        unfinished_new = make(".quillplay-song-EEEEEE")
        other = self.runtime / "quillplay-0"  # named alike, but not a bundle
        other.mkdir()

        run = self.quillplay_run("song.mid")
        self.assertEqual(run.returncode, 1, run)
        kept = sorted([in_use.name, foreign.name, unfinished_new.name, other.name])
        bundle.wait_for(lambda: sorted(p.name for p in entries(self.runtime)) == kept,
                        CLEANER_TIMEOUT, "only the stale bundles and this run's to be removed")
        self.assertTrue((foreign / "Quillplay.app/Contents/Resources/notes.txt").exists())



class OtherUsers(LauncherTestCase):
    """In a folder that others can write to, no other user can stop the run or change its song."""

    @unittest.skipUnless(os.geteuid() == 0, "a /tmp of its own and a second user need root")
    def test_another_user_cannot_stop_it_in_a_shared_tmp(self):
        log = self.dir / "port.log"
        env = self.environment([("Quillmarsh Port 1", log)])
        del env[b"XDG_RUNTIME_DIR"]
        # A folder of /tmp's own kind rather than /tmp itself, so that nothing else using /tmp is
        # in the way, and the watcher, another user, can reach it whatever holds the build.
        shared = tempfile.mkdtemp(prefix="quillplay-shared-", dir="/tmp")
        self.addCleanup(shutil.rmtree, shared, ignore_errors=True)
        os.chmod(shared, 0o1777)
        env[b"TMPDIR"] = os.fsencode(shared)
        proc = subprocess.run([sys.executable, "-c", IN_A_SHARED_TMP, shared, HOSTILE_WATCHER,
                               self.quillplay, "song.mid"],
                              cwd=self.dir, env=env, capture_output=True, start_new_session=True,
                              timeout=harness.RUN_TIMEOUT, check=False)
        self.assertEqual((proc.returncode, proc.stdout), (0, b"0\n" * 5), proc.stderr)
        self.assertEqual(bundle.log_bytes(log), bundle.song_bytes(self.song))

    def test_a_folder_others_may_change_is_passed_over(self):
        # Others could rename the bundle away and put theirs in its place, unless it is sticky.
        log = self.dir / "port.log"
        for mode, used in ((0o777, False), (0o1777, True)):
            with self.subTest(mode=oct(mode)):
                shared = self.dir / f"shared-{mode:o}"
                shared.mkdir()
                shared.chmod(mode)
                log.unlink(missing_ok=True)
                env = self.environment([("Quillmarsh Port 1", log)])
                env[b"XDG_RUNTIME_DIR"] = os.fsencode(shared)
                env[b"TMPDIR"] = os.fsencode(self.runtime)
                proc = start_long_song(self, env, log)
                self.assertEqual((len(entries(shared)), len(entries(self.runtime))),
                                 (1, 0) if used else (0, 1))
                proc.terminate()
                proc.wait(timeout=harness.RUN_TIMEOUT)
                self.assertNothingLeft(shared if used else self.runtime)


if __name__ == "__main__":
    unittest.main()
