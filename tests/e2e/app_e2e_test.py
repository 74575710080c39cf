"""The built bundle run for real on virtual destinations, launched by its full path: headless (a new
session, so no controlling terminal) or on a pseudo-terminal."""

import fcntl
import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import termios
import time
import unittest

import bundle
import harness
from smfwrite import chunk, smf, sysex, tempo, track, vlq

POLL_INTERVAL = 0.2
# The poll that ends the run comes at most one interval after the span; starting and closing the
# outputs take a little more.
END_MARGIN = 3 * POLL_INTERVAL + 0.4
NIB_FILE_NOT_FOUND_EXIT = (-9882) & 0xFF
PROGRESS_LINE = re.compile(rb"Progress = (\d+)% \r?\n")
STOPPED = b"Display stopped; the music plays on: press q to quit"
ENDED = b"The song has ended: press q to quit"
CONNECT = b"No MIDI Port found: Please connect Quillmarsh to your computer using USB."


def song(beats, notes=(b"\x90\x3c\x40", b"\x91\x40\x40")):
    """Notes held for beats at 120 beats a minute, with a small SysEx after the first beat."""
    offs = [bytes([0x80 | (note[0] & 0x0F), note[1], 0]) for note in notes]
    return smf(1, 96, [
        track([(0, tempo(500000))]),
        track([(0, n) for n in notes] + [(96, sysex(bytes(range(100)) + b"\xf7"))]
              + [(96 * beats - 96, offs[0])] + [(0, off) for off in offs[1:]]),
    ])


def messages(path):
    """smfdump's listing: (seconds, bytes) of each message in play order, and the track lengths."""
    result = harness.smfdump(path)
    if result.returncode != 0:
        raise AssertionError(f"smfdump refused {path}: {result!r}")
    sent, lengths = [], []
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if fields[0] == "length":
            lengths.append(float(fields[2]))
        else:
            sent.append((float(fields[3]), bytes.fromhex("".join(fields[4:]))))
    return sent, lengths


def span_seconds(path, folder):
    """The seconds from beat 0 to the longest track's end plus two beats, by the file's tempo map:
    smfdump measures the file with one more track that ends exactly there."""
    data = pathlib.Path(path).read_bytes()
    fmt, ntracks, division = struct.unpack(">HHH", data[8:14])
    longest = max(messages(path)[1])
    ticks = round((longest + 2.0) * division)
    measured = data[:8] + struct.pack(">HHH", 1, ntracks + 1, division) + data[14:]
    measured += chunk(b"MTrk", vlq(ticks) + b"\xff\x2f\x00")
    probe = pathlib.Path(folder) / "span.mid"
    probe.write_bytes(measured)
    summary = harness.smfdump(probe, "--summary").stdout.split()
    return float(summary[summary.index(b"seconds") + 1])


def log_lines(path):
    return pathlib.Path(path).read_text().splitlines()


def headless_environment(destinations):
    """TERM names a real terminal: only the missing controlling terminal makes the run headless."""
    env = bundle.environment(destinations)
    env[b"TERM"] = b"xterm"
    return env


class BundleTestCase(harness.TestCase):
    def setUp(self):
        self.dir = bundle.workdir()
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.log = self.dir / "port.log"

    def terminal(self):
        term = bundle.Terminal()
        self.addCleanup(term.close)
        return term

    def start_headless(self, app, messages):
        """Starts app with no controlling terminal and waits until its destination got messages."""
        proc = subprocess.Popen(
            [bundle.executable(app)],
            env=headless_environment([("Quillmarsh Port 1", self.log)]),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.wait_for_messages(messages)
        return proc

    def wait_for_messages(self, messages):
        bundle.wait_for(lambda: self.log.exists() and len(bundle.read_log(self.log)[1]) >= messages,
                        what=f"{messages} messages at the destination")

    def assertLogIsSong(self, log, song_path):
        """The log holds the song's messages in play order, each SysEx whole (its pieces joined)."""
        sent = []
        for _, piece in bundle.read_log(log)[1]:
            if sent and sent[-1][:1] == b"\xf0" and sent[-1][-1:] != b"\xf7" and piece[0] < 0x80:
                sent[-1] += piece
            else:
                sent.append(piece)
        expected = [m for _, m in messages(song_path)[0]]
        self.assertEqual(sent, expected, "the log is not the song's messages")


class OneDestination(BundleTestCase):
    """The real bundle and its Resource.mid on one destination: every message in order, the SysEx
    whole at 60000 bytes/s, and the end one poll after the span."""

    def test_plays_the_whole_file_then_quits(self):
        resource = harness.BUNDLE / "Contents" / "Resources" / "Resource.mid"
        span = span_seconds(resource, self.dir)
        env = headless_environment([("Quillmarsh Port 1", self.log)])
        run = bundle.run_headless(bundle.executable(harness.BUNDLE), env,
                                  timeout=span + harness.RUN_TIMEOUT)
        ended = time.monotonic()
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout, b"")

        lines = log_lines(self.log)
        self.assertEqual(lines[0], "# destination Quillmarsh Port 1")
        first_message = next(i for i, line in enumerate(lines) if not line.startswith("#"))
        self.assertIn("# max-sysex-speed 60000", lines[:first_message])
        self.assertEqual(lines[-1], "# closed")
        self.assertLogIsSong(self.log, resource)

        # The player's beat 0, from when the first message was due and when it came.
        due, _ = messages(resource)[0][0]
        started = bundle.read_log(self.log)[1][0][0] - due
        self.assertGreaterEqual(ended - started, span - 0.05)
        self.assertLessEqual(ended - started, span + END_MARGIN)


class ThreeDestinations(BundleTestCase):
    def test_only_the_last_quillmarsh_receives_anything(self):
        app = bundle.copy_bundle(self.dir, song(1))
        logs = [self.dir / f"{n}.log" for n in range(3)]
        names = ["Quillmarsh Port 1", "Synth", "Quillmarsh Port 2"]
        run = bundle.run_headless(bundle.executable(app),
                                  headless_environment(list(zip(names, logs))))
        self.assertEqual(run.returncode, 0, run)
        self.assertFalse(logs[0].exists())
        self.assertFalse(logs[1].exists())
        self.assertEqual(log_lines(logs[2])[0], "# destination Quillmarsh Port 2")
        self.assertLogIsSong(logs[2], app / "Contents" / "Resources" / "Resource.mid")
        self.assertNotIn(b"playing to the first one", run.stderr)

    def test_without_a_quillmarsh_one_line_names_the_first(self):
        app = bundle.copy_bundle(self.dir, song(1))
        logs = [self.dir / f"{n}.log" for n in range(2)]
        destinations = list(zip(["Midi Through Port-0", "Synth"], logs))
        line = (b'quillplay: no destination\'s name begins with "Quillmarsh"; '
                b'playing to the first one, "Midi Through Port-0"\r?\n')
        run = bundle.run_headless(bundle.executable(app), headless_environment(destinations))
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(re.findall(line, run.stderr)), 1, run.stderr)
        self.assertLogIsSong(logs[0], app / "Contents" / "Resources" / "Resource.mid")
        # The same on a terminal, on a line of its own before the window is drawn.
        term = self.terminal()
        term.start(bundle.executable(app), bundle.environment(destinations, terminal=True))
        self.assertEqual(term.wait(), 0)
        said = re.search(line, term.screen)
        self.assertIsNotNone(said, bytes(term.screen))
        self.assertEqual(len(re.findall(line, term.screen)), 1)
        self.assertLess(said.end(), term.screen.find(b"== Quillplay =="))


class FailedStart(BundleTestCase):
    """The alert on standard error and exit status 1, with nothing sent anywhere; or, for a missing
    interface description, its status and no alert."""

    def test_no_destination(self):
        run = bundle.run_headless(bundle.executable(harness.BUNDLE), headless_environment([]))
        self.assertEqual(run.returncode, 1, run)
        self.assertIn(CONNECT, run.stderr)
        self.assertEqual(run.stdout, b"")

    def test_missing_or_damaged_resource(self):
        for damage in ("missing", "not a MIDI file", "cut short"):
            with self.subTest(damage):
                folder = self.dir / damage.replace(" ", "-")
                folder.mkdir()
                app = bundle.copy_bundle(folder)
                resource = app / "Contents" / "Resources" / "Resource.mid"
                if damage == "missing":
                    resource.unlink()
                elif damage == "not a MIDI file":
                    resource.write_bytes(b"RIFF\0\0\0\0 not a song")
                else:
                    resource.write_bytes(resource.read_bytes()[:40])
                log = folder / "port.log"
                run = bundle.run_headless(bundle.executable(app),
                                          headless_environment([("Quillmarsh Port 1", log)]))
                self.assertEqual(run.returncode, 1, run)
                tail = os.fsencode(resource)[-250:]
                self.assertIn(b"Cannot open MIDI File Resource: " + tail, run.stderr)
                self.assertFalse(log.exists(), "no destination is opened")

    def test_missing_interface_description(self):
        app = bundle.copy_bundle(self.dir)
        (app / "Contents" / "Resources" / "qmain.nib").unlink()
        run = bundle.run_headless(bundle.executable(app),
                                  headless_environment([("Quillmarsh Port 1", self.log)]))
        self.assertEqual(run.returncode, NIB_FILE_NOT_FOUND_EXIT, run)
        self.assertNotIn(b"Cannot open MIDI File Resource", run.stderr)
        self.assertNotIn(b"No MIDI Port found", run.stderr)
        self.assertFalse(self.log.exists(), "no MIDI output")


class StopCommand(BundleTestCase):
    """In a terminal, 's' prints the progress line and stops the polling: the music plays to its
    end, the program stays until 'q', and a second 's' prints the same value again. Below the
    window: the destination, then that the display stopped, then that the song ended."""

    def test_stop_then_quit(self):
        app = bundle.copy_bundle(self.dir, song(4))  # a span of 6 beats: 3 s
        term = self.terminal()
        term.start(bundle.executable(app), bundle.environment([("Quillmarsh Port 1", self.log)],
                                                              terminal=True))
        bundle.wait_for(lambda: self.log.exists() and bundle.read_log(self.log)[1],
                        what="the first message")
        started = bundle.read_log(self.log)[1][0][0]
        bundle.wait_for(lambda: b"Playing to Quillmarsh Port 1" in term.screen,
                        what="the destination's name")
        time.sleep(max(0.0, started + 1.6 - time.monotonic()))  # in the fourth beat
        self.assertNotIn(b"The song has ended", term.screen)
        os.write(term.master, b"s")
        bundle.wait_for(lambda: PROGRESS_LINE.search(term.screen), what="the progress line")
        bundle.wait_for(lambda: STOPPED in term.screen, what="that the display stopped")
        self.assertNotIn(b"The song has ended", term.screen)
        first = int(PROGRESS_LINE.search(term.screen).group(1))
        # Whole beats over the span of 6, at least two of them played by the time of the key.
        self.assertIn(first, [beats * 1000 // 6 for beats in range(2, 6)], "not the bar's value")

        time.sleep(max(0.0, started + 3.0 + 1.0 - time.monotonic()))  # a second past the span
        self.assertIsNone(term.proc.poll(), "it quit at the end of the span after a stop")
        self.assertIn(ENDED, term.screen, "nothing tells that the song is over")
        self.assertLogIsSong(self.log, app / "Contents" / "Resources" / "Resource.mid")

        os.write(term.master, b"s")
        bundle.wait_for(lambda: len(PROGRESS_LINE.findall(term.screen)) == 2,
                        what="the second progress line")
        self.assertEqual([int(v) for v in PROGRESS_LINE.findall(term.screen)], [first, first])
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        self.assertEqual(term.modes_after, term.modes_before, "terminal modes not restored")


class QuitMidSong(BundleTestCase):
    """'q' in a terminal, or SIGTERM without one, in the middle of held notes: a note-off for every
    sounding note, then exit status 0 for 'q' and an end by SIGTERM for the signal."""

    def test_quit_key_and_sigterm(self):
        app = bundle.copy_bundle(self.dir, song(16))
        env_terminal = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)
        for how in ("q", "SIGTERM"):
            with self.subTest(how):
                if self.log.exists():
                    self.log.unlink()
                if how == "q":
                    term = self.terminal()
                    term.start(bundle.executable(app), env_terminal)
                    proc = term.proc
                    self.wait_for_messages(3)
                else:
                    proc = self.start_headless(app, 3)
                if how == "q":
                    os.write(term.master, b"q")
                    code = term.wait()
                    self.assertEqual(term.modes_after, term.modes_before)
                    self.assertEqual(code, 0)
                else:
                    proc.send_signal(signal.SIGTERM)
                    code = proc.wait(harness.RUN_TIMEOUT)
                    # Cleaned up, then ended by the signal: the shell sees 143.
                    self.assertEqual(code, -signal.SIGTERM)
                sent = [m for _, m in bundle.read_log(self.log)[1]]
                self.assertEqual(sent[:2], [b"\x90\x3c\x40", b"\x91\x40\x40"])
                self.assertEqual(bundle.sounding_notes(sent), set(), "notes left sounding")
                self.assertEqual(log_lines(self.log)[-1], "# closed")


PEDALS = (64, 66, 67, 69)


def held_controls(sent):
    """{(channel, controller or 'bend'): value} of the pedals down and bends off centre at the end."""
    held = {}
    for message in sent:
        if len(message) == 3 and message[0] & 0xF0 == 0xB0 and message[1] in PEDALS:
            held[(message[0] & 0x0F, message[1])] = message[2]
        elif len(message) == 3 and message[0] & 0xF0 == 0xE0:
            held[(message[0] & 0x0F, "bend")] = message[1] | message[2] << 7
    return {key: value for key, value in held.items()
            if value != (0x2000 if key[1] == "bend" else 0)}


class PedalsAfterAQuit(BundleTestCase):
    """Resource.mid holds the sustain pedal down on its second channel for all but 25 ms of every
    2.4 s. Quit at 2 s, by 'q', SIGTERM or SIGINT: after the note-offs, that pedal is released, and
    nothing is sent for a channel whose pedals the song left up."""

    def test_quit_at_two_seconds_leaves_no_pedal_down(self):
        resource = harness.BUNDLE / "Contents" / "Resources" / "Resource.mid"
        song_messages = [m for _, m in messages(resource)[0]]
        app = bundle.copy_bundle(self.dir)
        for how in ("q", "SIGTERM", "SIGINT"):
            with self.subTest(how):
                if self.log.exists():
                    self.log.unlink()
                if how == "q":
                    term = self.terminal()
                    term.start(bundle.executable(app),
                               bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True))
                    proc = term.proc
                    self.wait_for_messages(1)
                else:
                    proc = self.start_headless(app, 1)
                time.sleep(2.0)
                if how == "q":
                    os.write(term.master, b"q")
                    term.wait()
                else:
                    proc.send_signal(getattr(signal, how))
                    proc.wait(harness.RUN_TIMEOUT)
                sent = [m for _, m in bundle.read_log(self.log)[1]]
                played = 0
                while played < len(sent) and sent[played] == song_messages[played]:
                    played += 1
                self.assertIn((1, 64), held_controls(sent[:played]), "the pedal was not down")
                after = sent[played:]
                note_offs = [m for m in after if m[0] & 0xF0 == 0x80]
                self.assertTrue(note_offs, "no note was sounding at the quit")
                self.assertEqual(after, note_offs + [b"\xb1\x40\x00"])
                self.assertEqual(held_controls(sent), {})
                self.assertEqual(log_lines(self.log)[-1], "# closed")


class ShellLoop(BundleTestCase):
    """Ctrl-C in an interactive shell's loop over songs stops the loop, not just the song: the
    program reads the key itself (the terminal is raw), cleans up, then ends by SIGINT."""

    def test_ctrl_c_stops_the_loop(self):
        app = bundle.copy_bundle(self.dir, song(16))
        term = self.terminal()
        env = bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True)
        env[b"PS1"] = b"$ "
        env[b"APP"] = os.fsencode(bundle.executable(app))
        shell = subprocess.Popen(
            ["bash", "--norc", "--noprofile", "-i"], env=env, stdin=term.slave,
            stdout=term.slave, stderr=term.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(shell.kill)
        bundle.wait_for(lambda: b"$ " in term.screen, what="the prompt")
        os.write(term.master, b'for i in 1 2 3; do echo "song $i"; "$APP"; done\n')
        bundle.wait_for(lambda: self.log.exists() and len(bundle.read_log(self.log)[1]) >= 2,
                        what="the first song")
        os.write(term.master, b"\x03")
        bundle.wait_for(lambda: log_lines(self.log)[-1] == "# closed", what="the clean end")
        os.write(term.master, b"echo over-$((1+1))\n")
        bundle.wait_for(lambda: b"over-2" in term.screen or b"song 2" in term.screen,
                        what="the shell's prompt again")
        self.assertNotIn(b"song 2", term.screen, "the loop went on after Ctrl-C")
        self.assertEqual(bundle.sounding_notes([m for _, m in bundle.read_log(self.log)[1]]), set())
        os.write(term.master, b"exit\n")
        shell.wait(harness.RUN_TIMEOUT)


class LongSysExAtTheEnd(BundleTestCase):
    """Quit while a 256 KiB SysEx is on its way at 60000 bytes/s: what is left and how long it takes
    is shown instead of a blank screen; a second quit gives it up, ending it with F7 so that the
    instrument's parser resets, and still switches the notes off."""

    DUMP = bytes(i % 0x80 for i in range(256 * 1024)) + b"\xf7"
    FINISHING = re.compile(rb"Finishing the SysEx: ([0-9.]+) KiB left, about ([0-9.]+) s; "
                           rb"press q to give it up")

    def setUp(self):
        super().setUp()
        self.app = bundle.copy_bundle(self.dir, smf(0, 480, [track(
            [(0, tempo(500000)), (0, b"\x90\x3c\x64"), (60, sysex(self.DUMP)),
             (5760, b"\x80\x3c\x00")])]))

    def assertGivenUp(self):
        sent = [m for _, m in bundle.read_log(self.log)[1]]
        sysex_bytes = sum(len(m) for m in sent if m[0] in (0xF0, 0xF7) or m[0] < 0x80)
        self.assertLess(sysex_bytes, 1 + len(self.DUMP), "the whole SysEx was waited for")
        # The song's own note-off, taken back from its time, or one of the player's: either ends it.
        self.assertEqual(sent[-2], b"\xf7", "no F7")
        self.assertEqual((sent[-1][0], sent[-1][1]), (0x80, 0x3C), "no note-off after the F7")
        self.assertEqual(bundle.sounding_notes(sent), set())
        self.assertEqual(log_lines(self.log)[-1], "# closed")

    def test_shown_then_given_up_by_a_second_quit(self):
        term = self.terminal()
        term.start(bundle.executable(self.app),
                   bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True))
        bundle.wait_for(lambda: self.log.exists() and len(bundle.read_log(self.log)[1]) >= 2,
                        what="the SysEx to begin")
        os.write(term.master, b"q")
        bundle.wait_for(lambda: self.FINISHING.search(term.screen), what="what is left")
        kib, seconds = (float(v) for v in self.FINISHING.search(term.screen).groups())
        self.assertLessEqual(kib, 256.0)
        self.assertAlmostEqual(seconds, kib * 1024 / 60000, delta=0.15)
        self.assertIsNone(term.proc.poll(), "it did not wait for the SysEx")
        time.sleep(0.6)  # a quit counts once what is left has been there to read
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        self.assertIn(b"Giving up the SysEx: ending it with F7, then switching the notes off",
                      term.screen)
        self.assertEqual(term.modes_after, term.modes_before)
        self.assertGivenUp()

    def assertDeliveredWhole(self):
        sent = [m for _, m in bundle.read_log(self.log)[1]]
        sysex_bytes = sum(len(m) for m in sent if m[0] in (0xF0, 0xF7) or m[0] < 0x80)
        self.assertEqual(sysex_bytes, 1 + len(self.DUMP), "the SysEx was cut short")
        self.assertEqual(log_lines(self.log)[-1], "# closed")

    def test_a_second_quit_right_after_the_first_is_not_a_give_up(self):
        """A key bounce or a double press, 30 ms apart, in the terminal or by signal: the user
        cannot have read what is left yet, so the SysEx is finished whole."""
        term = self.terminal()
        term.start(bundle.executable(self.app),
                   bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True))
        bundle.wait_for(lambda: self.log.exists() and len(bundle.read_log(self.log)[1]) >= 2,
                        what="the SysEx to begin")
        os.write(term.master, b"q")
        time.sleep(0.03)
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        self.assertNotIn(b"Giving up the SysEx", term.screen)
        self.assertDeliveredWhole()

        self.log.unlink()
        proc = self.start_headless(self.app, 2)
        proc.send_signal(signal.SIGTERM)
        time.sleep(0.03)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(harness.RUN_TIMEOUT), -signal.SIGTERM)
        self.assertDeliveredWhole()

    def test_a_terminal_that_cannot_draw_says_it_in_lines(self):
        term = self.terminal()
        term.start(bundle.executable(self.app),
                   bundle.environment([("Quillmarsh Port 1", self.log)], terminal=False))
        bundle.wait_for(lambda: self.log.exists() and len(bundle.read_log(self.log)[1]) >= 2,
                        what="the SysEx to begin")
        os.write(term.master, b"q")
        bundle.wait_for(lambda: self.FINISHING.search(term.screen), what="what is left")
        time.sleep(0.6)
        self.assertEqual(len(self.FINISHING.findall(term.screen)), 1, "said more than once")
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        self.assertNotIn(b"\x1b", term.screen, "something was drawn")
        self.assertIn(b"Giving up the SysEx", term.screen)
        self.assertGivenUp()

    def test_without_a_terminal_by_a_second_signal(self):
        proc = self.start_headless(self.app, 2)
        proc.send_signal(signal.SIGTERM)
        time.sleep(1)
        self.assertIsNone(proc.poll(), "it did not wait for the SysEx")
        proc.send_signal(signal.SIGINT)
        # Ended by the signal that quit first.
        self.assertEqual(proc.wait(harness.RUN_TIMEOUT), -signal.SIGTERM)
        self.assertGivenUp()


class LongSysExLast(BundleTestCase):
    """A song whose last event is a 256 KiB SysEx ends (its span over) while the SysEx still has
    3.4 s to go: the program drains it with its loop alive, so that what is left shows and counts
    down, and a quit made while it shows gives it up."""

    DUMP = LongSysExAtTheEnd.DUMP
    FINISHING = LongSysExAtTheEnd.FINISHING

    def setUp(self):
        super().setUp()
        self.app = bundle.copy_bundle(self.dir, smf(0, 480, [track(
            [(0, tempo(500000)), (0, b"\x90\x3c\x64"), (480, b"\x80\x3c\x00"),
             (0, sysex(self.DUMP))])]))

    def assertGivenUp(self):
        sent = [m for _, m in bundle.read_log(self.log)[1]]
        sysex_bytes = sum(len(m) for m in sent if m[0] in (0xF0, 0xF7) or m[0] < 0x80)
        self.assertLess(sysex_bytes, 1 + len(self.DUMP), "the whole SysEx was waited for")
        self.assertEqual(sent[-1], b"\xf7", "not ended with F7")
        self.assertEqual(log_lines(self.log)[-1], "# closed")

    def test_the_terminal_counts_down_and_a_quit_gives_it_up(self):
        term = self.terminal()
        term.start(bundle.executable(self.app),
                   bundle.environment([("Quillmarsh Port 1", self.log)], terminal=True))
        bundle.wait_for(lambda: len(self.FINISHING.findall(term.screen)) >= 1, what="what is left")
        first = self.FINISHING.findall(term.screen)[0]
        bundle.wait_for(lambda: self.FINISHING.findall(term.screen)[-1] != first,
                        what="what is left counting down")
        self.assertLess(float(self.FINISHING.findall(term.screen)[-1][0]), float(first[0]))
        time.sleep(0.6)
        os.write(term.master, b"q")
        self.assertEqual(term.wait(), 0)
        self.assertIn(b"Giving up the SysEx", term.screen)
        self.assertEqual(term.modes_after, term.modes_before)
        self.assertGivenUp()

    def test_without_a_terminal_a_signal_gives_it_up(self):
        proc = self.start_headless(self.app, 3)
        time.sleep(2.2)  # the span ends 1 s after the SysEx begins; a second more to see it
        self.assertIsNone(proc.poll(), "it did not wait for the SysEx")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(harness.RUN_TIMEOUT), -signal.SIGTERM)
        self.assertGivenUp()


class Installed(BundleTestCase):
    """cmake --install puts the bundle under lib/quillplay and a launcher on PATH that runs it by
    its full path, from any working directory and by a relative or a linked name."""

    def test_launcher_plays_the_installed_bundle(self):
        prefix = self.dir / "prefix"
        install = subprocess.run([os.environ["QUILLPLAY_CMAKE"], "--install",
                                  os.environ["QUILLPLAY_BUILD_DIR"], "--prefix", prefix],
                                 capture_output=True, check=False)
        self.assertEqual(install.returncode, 0, install.stderr)
        resource = prefix / "lib/quillplay/Quillplay.app/Contents/Resources/Resource.mid"
        resource.write_bytes(song(1))
        (self.dir / "elsewhere").mkdir()
        (self.dir / "elsewhere" / "qp").symlink_to(prefix / "bin" / "quillplay")
        env = headless_environment([("Quillmarsh Port 1", self.log)])
        env[b"PATH"] = os.fsencode(prefix / "bin") + b":" + env.get(b"PATH", b"/usr/bin:/bin")
        for how, argv in (("on PATH", ["quillplay"]), ("through a link", ["./qp"])):
            with self.subTest(how):
                if self.log.exists():
                    self.log.unlink()
                run = harness.run(argv, env=env, cwd=self.dir / "elsewhere", new_session=True)
                self.assertEqual(run.returncode, 0, run)
                self.assertLogIsSong(self.log, resource)


if __name__ == "__main__":
    unittest.main()
