"""The bundle on a real desktop (Xvfb), driven as a person would: keys, clicks and window names
through xdotool, the widgets read through AT-SPI, exit statuses, standard output and the virtual
destination's log checked as in the end-to-end tests."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import time
import unittest
from xml.etree import ElementTree

import bundle
import desktop_session
import harness
from smfwrite import smf, sysex, tempo, track

DESKTOP = desktop_session.Desktop()
import pyatspi  # noqa: E402  (after the session bus above is in the environment)

TITLE = "Quillplay"
HEADER_BUTTONS = {"Main Menu", "Minimize", "Maximize", "Close"}
PROGRESS_LINE = re.compile(rb"Progress = (\d+)% \n")
# GLib's form for every library's warnings: "(program:pid): Domain-WARNING **: ...".
GTK_COMPLAINT = re.compile(rb"(WARNING|CRITICAL) \*\*")
CONNECT = "Please connect Quillmarsh to your computer using USB."
MODULE = pathlib.Path("Contents/Frameworks/libquillplay-desktop.so")


def tearDownModule():
    DESKTOP.close()


def song(beats):
    """Two notes held for beats at 120 a minute (half a second a beat)."""
    notes = [b"\x90\x3c\x40", b"\x91\x40\x40"]
    return smf(1, 96, [
        track([(0, tempo(500000))]),
        track([(0, notes[0]), (0, notes[1]), (96 * beats, b"\x80\x3c\x00"), (0, b"\x81\x40\x00")]),
    ])


def wait_for(condition, what, timeout=desktop_session.TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {timeout} s")


def accessible_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "quillplay":
            return app
    return None


def all_names(root):
    """Every accessible name under root."""
    names, pending = [], [root]
    while pending:
        node = pending.pop()
        if node is not None:
            names.append(node.name)
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return names


class Events:
    """AT-SPI events of some kinds, as (kind, role, name, description), collected while waiting."""

    def __init__(self, test, *kinds):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.seen = []
        for kind in kinds:
            pyatspi.Registry.registerEventListener(self.on_event, kind)
            test.addCleanup(pyatspi.Registry.deregisterEventListener, self.on_event, kind)

    def on_event(self, event):
        try:
            source = event.source
            self.seen.append((event.type, source.getRoleName(), source.name, source.description))
        except Exception:  # noqa: BLE001  (an object of a program that has ended since)
            pass

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.context.iteration(False):
                pass
            time.sleep(0.02)


def find(root, role, name=None):
    """Every accessible under root with that role (and name), depth first."""
    found = []
    pending = [root]
    while pending:
        node = pending.pop()
        if node is None:
            continue
        if node.getRoleName() == role and (name is None or node.name == name):
            found.append(node)
        pending.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
    return found


class Run:
    """One run of a copy of the bundle on the desktop."""

    def __init__(self, test, resource, destinations=True, prepare=None, extra_env=None,
                 display=None, destination="Quillmarsh (virtual)"):
        """prepare: called with the bundle's path before the program starts; display: where the
        window goes (the X server unless a desktop_session.Weston is given)."""
        self.test = test
        self.dir = bundle.workdir()
        test.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bundle = bundle.copy_bundle(self.dir, resource)
        if prepare is not None:
            prepare(self.bundle)
        self.log = self.dir / "port.log"
        env = bundle.environment([(destination, self.log)] if destinations else [])
        env = (display or DESKTOP).environment(env)
        env.update(extra_env or {})
        self.out = open(self.dir / "stdout", "wb")
        self.err = open(self.dir / "stderr", "wb")
        self.started = time.monotonic()
        self.proc = desktop_session.start([bundle.executable(self.bundle)], env, self.out,
                                          self.err)
        test.addCleanup(self.close)

    def close(self):
        desktop_session.stop(self.proc)
        self.out.close()
        self.err.close()

    def wait(self, timeout=harness.RUN_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end in {timeout} s") from None

    def stdout(self):
        return (self.dir / "stdout").read_bytes()

    def stderr(self):
        return (self.dir / "stderr").read_bytes()

    def accessible_frame(self, title=TITLE, role="frame"):
        def accessible():
            app = accessible_application()
            frames = find(app, role, title) if app is not None else []
            return frames[0] if frames else None
        return wait_for(accessible, f"the accessible window {title!r}")

    def frame(self, title=TITLE, role="frame"):
        """The window, by its title once it is mapped, and its accessible."""
        window = DESKTOP.window(title)
        return window, self.accessible_frame(title, role)

    def bar_value(self, frame):
        return find(frame, "progress bar")[0].queryValue().currentValue

    def buttons(self, frame):
        """The names of the window's own buttons, in order, leaving out the title bar's."""
        return [b.name for b in find(frame, "push button") if b.name not in HEADER_BUTTONS]

    def lines(self, frame):
        """Where the music goes and how things stand: (destination, status)."""
        destination = [label.name for label in find(frame, "label")
                       if label.name.startswith(("Playing ", "Played "))]
        status = [bar.name for bar in find(frame, "status bar")]
        return (destination[0] if destination else "", status[0] if status else None)

    def click(self, window, accessible):
        """A click in the middle of a widget, where a person would click."""
        x, y, _, _ = DESKTOP.geometry(window)
        box = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        DESKTOP.click(x + box.x + box.width // 2, y + box.y + box.height // 2)

    def assertNoComplaints(self):
        self.test.assertIsNone(GTK_COMPLAINT.search(self.stderr()), self.stderr()[-2000:])

    def assertClosedCleanly(self):
        comments, messages = bundle.read_log(self.log)
        self.test.assertEqual(comments[-1], "closed")
        self.test.assertEqual(bundle.sounding_notes([m for _, m in messages]), set(),
                              "notes left sounding")


class Window(unittest.TestCase):
    def test_shows_the_window_plays_and_ends_by_itself(self):
        beats = 6
        run = Run(self, song(beats))
        window, frame = run.frame()
        self.assertEqual(find(frame, "progress bar")[0].name, "Song played")
        # As the desktop entry names it, and with its icon, run from the build tree too.
        properties = subprocess.run(["xprop", "-id", window, "WM_CLASS", "_NET_WM_ICON"],
                                    capture_output=True, text=True,
                                    env={**os.environ, "DISPLAY": DESKTOP.display}).stdout
        entry = (Integration.SOURCES / f"{Integration.APP_ID}.desktop").read_text()
        wm_class = re.search(r"^StartupWMClass=(.*)$", entry, re.M).group(1)
        self.assertIn(f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"', properties)
        self.assertIn("Icon (48 x 48)", properties)
        self.assertEqual(run.buttons(frame), ["Stop"])
        self.assertEqual(run.lines(frame), ("Playing to Quillmarsh (virtual)", ""))
        first = run.bar_value(frame)
        time.sleep(1.0)
        self.assertGreater(run.bar_value(frame), first, "the bar does not move")
        # F10 opens the header bar's menu, with the description's items and their keys as the
        # desktop writes them, Ctrl+Q beside Quit.
        DESKTOP.key(window, "F10")
        items = wait_for(lambda: find(frame, "menu item"), "the menu's items")
        self.assertEqual([(i.name, [c.name for c in find(i, "label")][1:]) for i in items],
                         [("Stop", ["S"]), ("Quit", ["Ctrl+Q"])])
        # Nothing, the open menu's inner parts included, is read out by its GTK class name.
        self.assertEqual([n for n in all_names(accessible_application()) if n.startswith("Gtk")],
                         [])
        DESKTOP.key(window, "Escape")
        self.assertEqual(run.wait(), 0)
        # The span is the song and two beats of half a second; the last poll may come a little
        # after it.
        elapsed = time.monotonic() - run.started
        self.assertGreater(elapsed, (beats + 2) * 0.5)
        self.assertLess(elapsed, (beats + 2) * 0.5 + 5)
        self.assertEqual(DESKTOP.visible_windows(TITLE), [])
        run.assertClosedCleanly()
        run.assertNoComplaints()


class States(unittest.TestCase):
    """What the window says and offers while playing, once stopped and once the song has ended,
    in the window's words (no key to press), at the same size throughout, each change told to
    assistive technologies."""

    def test_playing_stopped_ended(self):
        events = Events(self, "object:property-change:accessible-name",
                        "object:property-change:accessible-description")
        beats = 12  # long enough to be stopped before it ends on a busy machine
        run = Run(self, song(beats))
        window, frame = run.frame()
        size = DESKTOP.geometry(window)[2:]
        wait_for(lambda: run.bar_value(frame) > 0, "the bar moving")
        events.pump(1.0)
        # The bar tells how far it is as it moves (GTK 4.8 sends no value events: see the code).
        said = {d for kind, role, _, d in events.seen if role == "progress bar"
                and kind.endswith("accessible-description")}
        self.assertGreaterEqual(len(said), 2, events.seen)
        self.assertTrue(all(d.endswith(" % played") for d in said), said)

        stop = find(frame, "push button", "Stop")[0]
        run.click(window, stop)
        wait_for(lambda: run.buttons(frame) == ["Quit", "Stop"], "Quit offered")
        self.assertEqual(run.lines(frame), ("Playing to Quillmarsh (virtual)",
                                            "Display stopped; the music plays on"))
        # A second Stop prints another progress line, as the first did (by the key: a second
        # click where the pointer already is waits on xdotool's --sync).
        DESKTOP.key(window, "s")
        wait_for(lambda: len(PROGRESS_LINE.findall(run.stdout())) == 2, "the second line")

        wait_for(lambda: run.lines(frame)[1] == "The song has ended", "the end told",
                 timeout=beats * 0.5 + 10)
        self.assertEqual(run.lines(frame)[0], "Played to Quillmarsh (virtual)")
        self.assertEqual(run.buttons(frame), ["Quit", "Stop"])
        self.assertEqual(DESKTOP.geometry(window)[2:], size, "the window changed size")
        events.pump(0.3)
        told = [name for kind, role, name, _ in events.seen
                if role == "status bar" and kind.endswith("accessible-name")]
        self.assertEqual(told, ["Display stopped; the music plays on", "The song has ended"])
        labels = [label.name for label in find(frame, "label")] + [run.lines(frame)[1]]
        self.assertEqual([t for t in labels if "press" in t], [])

        run.click(window, find(frame, "push button", "Quit")[0])
        self.assertEqual(run.wait(timeout=10), 0)
        run.assertClosedCleanly()
        run.assertNoComplaints()


class NowPlaying(unittest.TestCase):
    """Started by the launcher with several files: the title names the file playing as GNOME
    titles a document, the line under the bar says which of them, its time and the destination,
    and the window keeps its size as they change."""

    def test_the_title_and_line_follow_the_files(self):
        playlist = b"0 1000 first.mid\n2000 2000 My Song (take 2).mid\n"
        run = Run(self, song(8), extra_env={b"QUILLPLAY_PLAYLIST": playlist})
        window = DESKTOP.window(re.escape("first.mid \u2014 Quillplay"))
        size = DESKTOP.geometry(window)[2:]
        frame = run.accessible_frame("first.mid \u2014 Quillplay")
        wait_for(lambda: run.lines(frame)[0].startswith("Playing first.mid (1 of 2), 0:0"),
                 "the first file named")
        later = "My Song (take 2).mid \u2014 Quillplay"
        self.assertEqual(DESKTOP.window(re.escape(later)), window)
        frame = run.accessible_frame(later)
        wait_for(lambda: run.lines(frame)[0] == "Playing My Song (take 2).mid (2 of 2), 0:01 / "
                 "0:02 to Quillmarsh (virtual)", "the second file's time")
        self.assertEqual(DESKTOP.geometry(window)[2:], size, "the window changed size")
        self.assertEqual(run.wait(), 0)
        run.assertNoComplaints()


class LongName(unittest.TestCase):
    """A destination's name of 160 characters with no space in it: the window keeps to its width
    with its buttons on the screen, and the whole name is in the tooltip and the accessible
    description."""

    def test_an_unbroken_name_fits(self):
        name = "Quillmarsh" + "x" * 150
        run = Run(self, song(60), destination=name)
        window, frame = run.frame()
        wait_for(lambda: run.lines(frame)[0], "the destination shown")
        label = [label for label in find(frame, "label") if label.name.startswith("Playing to ")][0]
        self.assertEqual(label.description, "Playing to " + name)
        x, _, width, _ = DESKTOP.geometry(window)
        self.assertLessEqual(width, 640, "the name widened the window")
        screen = int(DESKTOP.xdotool("getdisplaygeometry")[0])
        for button in find(frame, "push button", "Stop"):
            box = button.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            self.assertLessEqual(x + box.x + box.width, min(screen, x + width))
        run.proc.send_signal(signal.SIGTERM)
        self.assertIn(run.wait(timeout=10), (0, -signal.SIGTERM))


class Keyboard(unittest.TestCase):
    """Tab reaches every control; the access keys and Ctrl+W do what the buttons do."""

    def focused(self, frame):
        found = [n for n in find(frame, "push button") + find(frame, "toggle button")
                 if n.getState().contains(pyatspi.STATE_FOCUSED)]
        return found[0].name if found else None

    def test_tab_and_access_keys(self):
        run = Run(self, song(60))
        window, frame = run.frame()
        wait_for(lambda: run.bar_value(frame) > 0, "the bar moving")
        DESKTOP.key(window, "alt+s")  # Stop's access key
        wait_for(lambda: PROGRESS_LINE.findall(run.stdout()), "the progress line")
        wait_for(lambda: "Quit" in run.buttons(frame), "Quit offered")
        reached = set()
        for _ in range(8):
            DESKTOP.key(window, "Tab")
            time.sleep(0.1)
            reached.add(self.focused(frame))
        self.assertLessEqual({"Quit", "Stop", "Main Menu"}, reached)
        DESKTOP.key(window, "alt+q")  # Quit's access key
        self.assertEqual(run.wait(timeout=10), 0)
        run.assertClosedCleanly()
        run.assertNoComplaints()


class Stop(unittest.TestCase):
    """The button, the menu's item and the description's key each stop the display once."""

    def test_each_way_to_stop(self):
        ways = {
            "button": lambda run, window, frame: run.click(window,
                                                           find(frame, "push button", "Stop")[0]),
            "menu": lambda run, window, frame: DESKTOP.key(window, "F10", "Return"),
            "key": lambda run, window, frame: DESKTOP.key(window, "s"),
        }
        for way, stop in ways.items():
            with self.subTest(way=way):
                beats = 4
                run = Run(self, song(beats))
                window, frame = run.frame()
                wait_for(lambda: run.bar_value(frame) > 0, "the bar moving")
                stop(run, window, frame)
                line = wait_for(lambda: PROGRESS_LINE.findall(run.stdout()), "the progress line")
                stopped_at = run.bar_value(frame)
                # Frozen where it stopped, and greyed out: visibly stopped.
                self.assertAlmostEqual(stopped_at * 1000, int(line[0]), delta=1.5)
                bar = find(frame, "progress bar")[0]
                self.assertFalse(bar.getState().contains(pyatspi.STATE_SENSITIVE))
                # The music plays on to its end, then the window waits for the user.
                wait_for(lambda: len(bundle.read_log(run.log)[1]) == 4 if run.log.exists()
                         else False, "the song's last note-off", timeout=beats * 0.5 + 10)
                time.sleep(0.5)
                self.assertEqual(run.bar_value(frame), stopped_at)
                self.assertIsNone(run.proc.poll(), "the program ended after a stop")
                self.assertEqual(len(PROGRESS_LINE.findall(run.stdout())), 1)
                DESKTOP.key(window, "ctrl+q")
                self.assertEqual(run.wait(), 0)
                run.assertNoComplaints()


class Quit(unittest.TestCase):
    """Ctrl+Q, Ctrl+W, the description's key, the menu's Quit, the window's close button and
    SIGTERM quit as q does in the terminal."""

    def test_each_way_to_quit(self):
        ways = {
            "ctrl+q": lambda run, window, frame: DESKTOP.key(window, "ctrl+q"),
            "ctrl+w": lambda run, window, frame: DESKTOP.key(window, "ctrl+w"),
            "the description's q": lambda run, window, frame: DESKTOP.key(window, "q"),
            "menu": lambda run, window, frame: DESKTOP.key(window, "F10", "Down", "Return"),
            "close": lambda run, window, frame: run.click(window,
                                                          find(frame, "push button", "Close")[0]),
            # The quitting signals still reach the one loop while GLib's sources share its wait.
            "SIGTERM": lambda run, window, frame: run.proc.send_signal(signal.SIGTERM),
        }
        for way, quit_ in ways.items():
            with self.subTest(way=way):
                run = Run(self, song(60))
                window, frame = run.frame()
                wait_for(lambda: run.log.exists() and len(bundle.read_log(run.log)[1]) == 2,
                         "the notes switched on")
                quit_(run, window, frame)
                # After a signal, the status may tell of it, as the terminal's does.
                statuses = (0, -signal.SIGTERM) if way == "SIGTERM" else (0,)
                self.assertIn(run.wait(timeout=10), statuses)
                run.assertClosedCleanly()
                self.assertEqual(run.stdout(), b"")
                run.assertNoComplaints()


class LongSysExAtTheEnd(unittest.TestCase):
    """Quit while a 256 KiB SysEx is on its way: the window stays and says what is left; its Give Up
    button quits again, which gives it up, ending it with F7, and still switches the note off."""

    DUMP = bytes(i % 0x80 for i in range(256 * 1024)) + b"\xf7"

    def test_shown_in_the_window_then_given_up(self):
        run = Run(self, smf(0, 480, [track([(0, tempo(500000)), (0, b"\x90\x3c\x64"),
                                            (60, sysex(self.DUMP)), (5760, b"\x80\x3c\x00")])]))
        window, frame = run.frame()
        wait_for(lambda: run.log.exists() and len(bundle.read_log(run.log)[1]) >= 2,
                 "the SysEx to begin")
        DESKTOP.key(window, "ctrl+q")
        wait_for(lambda: (run.lines(frame)[1] or "").startswith("Finishing the SysEx: "),
                 "what is left")
        self.assertNotIn("press", run.lines(frame)[1])
        self.assertIsNone(run.proc.poll(), "it did not wait for the SysEx")
        time.sleep(0.6)  # a quit counts once what is left has been there to read
        run.click(window, find(frame, "push button", "Give Up")[0])
        self.assertEqual(run.wait(timeout=10), 0)
        sent = [m for _, m in bundle.read_log(run.log)[1]]
        self.assertLess(sum(len(m) for m in sent[1:-2]), len(self.DUMP), "the SysEx was waited for")
        # The song's own note-off, taken back from its time, or one of the player's: either ends it.
        self.assertEqual(sent[-2], b"\xf7", "no F7")
        self.assertEqual((sent[-1][0], sent[-1][1]), (0x80, 0x3C), "no note-off after the F7")
        self.assertEqual(bundle.sounding_notes(sent), set())
        run.assertClosedCleanly()
        run.assertNoComplaints()

    def test_a_double_ctrl_q_finishes_it(self):
        """Two presses 60 ms apart are one quit: the user cannot have read what is left yet."""
        run = Run(self, smf(0, 480, [track([(0, tempo(500000)), (0, b"\x90\x3c\x64"),
                                            (60, sysex(self.DUMP)), (5760, b"\x80\x3c\x00")])]))
        window, _ = run.frame()
        wait_for(lambda: run.log.exists() and len(bundle.read_log(run.log)[1]) >= 2,
                 "the SysEx to begin")
        DESKTOP.key(window, "ctrl+q", "ctrl+q")
        self.assertEqual(run.wait(timeout=10), 0)
        sent = [m for _, m in bundle.read_log(run.log)[1]]
        self.assertEqual(sum(len(m) for m in sent[1:-1]), 1 + len(self.DUMP), "the SysEx was cut")
        run.assertClosedCleanly()
        run.assertNoComplaints()

    def test_at_the_songs_end_the_window_answers_and_a_quit_gives_it_up(self):
        """The song's last event is a 512 KiB SysEx (8.7 s): once the span is over the window
        still answers, says what is left as it shrinks, and Ctrl+Q or Close gives it up."""
        dump = bytes(i % 0x80 for i in range(512 * 1024)) + b"\xf7"
        ways = {
            "ctrl+q": lambda run, window, frame: DESKTOP.key(window, "ctrl+q"),
            "close": lambda run, window, frame: run.click(window,
                                                          find(frame, "push button", "Close")[0]),
        }
        for way, quit_ in ways.items():
            with self.subTest(way=way):
                run = Run(self, smf(0, 480, [track([(0, tempo(500000)), (0, b"\x90\x3c\x64"),
                                                    (480, b"\x80\x3c\x00"),
                                                    (0, sysex(dump))])]))
                window, frame = run.frame()

                def left():
                    status = run.lines(frame)[1] or ""
                    return status if status.startswith("Finishing the SysEx: ") else None
                first = wait_for(left, "what is left")
                wait_for(lambda: left() and left() != first, "what is left, shrinking")
                time.sleep(0.6)
                quit_(run, window, frame)
                self.assertEqual(run.wait(timeout=15), 0)
                sent = [m for _, m in bundle.read_log(run.log)[1]]
                self.assertLess(sum(len(m) for m in sent[2:]), len(dump),
                                "the SysEx was waited for")
                self.assertEqual(sent[-1], b"\xf7", "not ended with F7")
                run.assertClosedCleanly()
                run.assertNoComplaints()


class DisplayLost(unittest.TestCase):
    """The X server going away mid-song (the session ending, say) ends the program as a quit would,
    notes off and output closed, with one line and status 1, not at once with notes sounding."""

    def test_x_server_gone(self):
        xvfb, display = desktop_session.start_xvfb()
        self.addCleanup(lambda: xvfb.poll() is not None or (xvfb.kill(), xvfb.wait()))
        run = Run(self, song(60), extra_env={b"DISPLAY": display.encode()})
        wait_for(lambda: run.log.exists() and len(bundle.read_log(run.log)[1]) == 2,
                 "the notes switched on")
        wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], capture_output=True,
            env={**os.environ, "DISPLAY": display}).stdout.strip(), "the window on that display")
        xvfb.terminate()
        xvfb.wait()
        self.assertEqual(run.wait(timeout=10), 1)
        # Our lines only: a library may add its own (Mesa on a shader cache it cannot make).
        self.assertEqual([line for line in run.stderr().splitlines()
                          if line.startswith(b"quillplay: ")],
                         [b"quillplay: the connection to the display was lost"])
        run.assertNoComplaints()
        run.assertClosedCleanly()


class WindowManager:
    """A window manager on the shared desktop, for the tests where placement matters."""

    def __init__(self):
        self.proc = subprocess.Popen(["metacity", "--replace", "--no-composite"],
                                     env={**os.environ, "DISPLAY": DESKTOP.display},
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # until it manages the screen; nothing to ask it

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


@unittest.skipIf(shutil.which("metacity") is None, "metacity is not installed")
class Alert(unittest.TestCase):
    """A failed start is an alert dialog with the alert's texts, read as one by a screen reader and
    moved by its title bar as any dialog; Enter dismisses it and ends with 1."""

    @classmethod
    def setUpClass(cls):
        cls.window_manager = WindowManager()

    @classmethod
    def tearDownClass(cls):
        cls.window_manager.close()

    def check_alert(self, run, title, explanation, details):
        # An alert dialog to GTK, which version 4.8 hands to AT-SPI as a dialog.
        window, frame = run.frame(title, role="dialog")
        self.assertEqual(frame.description, explanation)
        labels = find(frame, "label")
        self.assertIn(title, [label.name for label in labels])
        self.assertIn(explanation, [label.name for label in labels])
        if details:
            self.assertTrue(any(details in label.name for label in labels), labels)
        self.assertEqual([label.name for label in labels
                          if label.getState().contains(pyatspi.STATE_FOCUSABLE)], [])
        self.assertEqual([n for n in all_names(frame) if n.startswith("Gtk")], [])
        buttons = [b.name for b in find(frame, "push button") if b.name not in HEADER_BUTTONS]
        self.assertEqual(buttons, (["Details"] if details else []) + ["Quit"])
        # Dragged by its title bar, it moves.
        x, y, width, _ = DESKTOP.geometry(window)
        DESKTOP.xdotool("mousemove", "--sync", x + width // 2, y + 12, "mousedown", "1")
        time.sleep(0.2)  # a drag, not a click: the window manager sees the press first
        DESKTOP.xdotool("mousemove", "--sync", x + width // 2 + 120, y + 72)
        time.sleep(0.2)
        DESKTOP.xdotool("mouseup", "1")
        wait_for(lambda: DESKTOP.geometry(window)[:2] != (x, y), "the dialog moved")
        DESKTOP.key(window, "Return")
        self.assertEqual(run.wait(timeout=10), 1)
        run.assertNoComplaints()

    def test_no_destination(self):
        run = Run(self, song(4), destinations=False)
        self.check_alert(run, "No MIDI Port found", CONNECT, None)

    def test_a_quitting_signal_ends_it(self):
        """The alert waits in the program's own wait, which also takes the quitting signals."""
        run = Run(self, song(4), destinations=False)
        run.frame("No MIDI Port found", role="dialog")
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait(timeout=10), -signal.SIGTERM)
        run.assertNoComplaints()

    def test_unreadable_resource(self):
        def folder_in_its_place(path):
            resource = path / "Contents" / "Resources" / "Resource.mid"
            resource.unlink()
            resource.mkdir()
        run = Run(self, None, prepare=folder_in_its_place)
        resource = str(run.bundle / "Contents" / "Resources" / "Resource.mid")
        self.check_alert(run, "Cannot open MIDI File Resource", resource[-250:],
                         "quillplay: Resource.mid: ")


def without_module(path):
    (path / MODULE).rename(path / MODULE.with_suffix(".so.away"))


class Chooser(unittest.TestCase):
    """QUILLPLAY_FRONT_END and the display decide; a desktop asked for by name that cannot be had
    is one line, and the next front-end down. Each run has no destination, so that the front-end
    shows itself by its alert at once."""

    HEADLESS_ALERT = f"No MIDI Port found: {CONNECT}\n".encode()

    def test_headless_choices(self):
        cases = [
            # (QUILLPLAY_FRONT_END, DISPLAY, the bundle's change, the line expected or None)
            ("headless", DESKTOP.display, None, None),
            ("desktop", None, None, b"quillplay: no desktop window: no display: neither "
                                    b"WAYLAND_DISPLAY nor DISPLAY is set\n"),
            ("desktop", ":4095", None, b"quillplay: no desktop window: cannot open the display "
                                       b":4095\n"),
            ("desktop", DESKTOP.display, without_module,
             b"quillplay: no desktop window: cannot load the desktop module: "),
            (None, DESKTOP.display, without_module, None),
            (None, ":4095", None, None),
            (None, None, None, None),
            ("windows", None, None, b'quillplay: QUILLPLAY_FRONT_END: unknown front-end "windows"; '
                                    b"the choices are desktop, terminal and headless\n"),
        ]
        for chosen, display, change, line in cases:
            with self.subTest(chosen=chosen, display=display, change=change):
                folder = bundle.workdir()
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                path = bundle.copy_bundle(folder)
                if change is not None:
                    change(path)
                env = DESKTOP.environment(bundle.environment([]))
                env.pop(b"DISPLAY")
                if display is not None:
                    env[b"DISPLAY"] = display.encode()
                if chosen is not None:
                    env[b"QUILLPLAY_FRONT_END"] = chosen.encode()
                result = bundle.run_headless(bundle.executable(path), env, timeout=20)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.splitlines(keepends=True)
                self.assertEqual(lines[-1], self.HEADLESS_ALERT, result.stderr)
                if line is None:
                    self.assertEqual(len(lines), 1, result.stderr)
                else:
                    self.assertEqual(len(lines), 2, result.stderr)
                    self.assertTrue(lines[0].startswith(line), result.stderr)

    def test_terminal_by_name_on_a_display(self):
        folder = bundle.workdir()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = bundle.copy_bundle(folder)
        env = DESKTOP.environment(bundle.environment([], terminal=True))
        env[b"QUILLPLAY_FRONT_END"] = b"terminal"
        term = bundle.Terminal()
        self.addCleanup(term.close)
        term.start(bundle.executable(path), env)
        wait_for(lambda: b"[ OK ]" in term.screen, "the terminal's alert box")
        self.assertEqual(DESKTOP.visible_windows("No MIDI Port found"), [])
        os.write(term.master, b"\r")
        self.assertEqual(term.wait(), 1)

    def test_desktop_when_unset(self):
        run = Run(self, song(4), destinations=False)
        window, _ = run.frame("No MIDI Port found", role="dialog")
        DESKTOP.key(window, "Escape")
        self.assertEqual(run.wait(timeout=10), 1)
        self.assertEqual(run.stderr().count(b"quillplay:"), 0, run.stderr())


class Linkage(unittest.TestCase):
    def test_only_the_module_links_gtk(self):
        def libraries(path):
            return subprocess.run(["ldd", str(path)], capture_output=True, text=True,
                                  check=True).stdout
        self.assertNotIn("libgtk", libraries(bundle.executable(harness.BUNDLE)))
        self.assertIn("libgtk-4.so", libraries(harness.BUNDLE / MODULE))


class Wayland(unittest.TestCase):
    """The same window on a Wayland display (Weston's headless back-end), read and pressed through
    AT-SPI, since nothing can type into it."""

    @unittest.skipIf(shutil.which("weston") is None, "weston is not installed")
    def test_window_on_wayland(self):
        weston = desktop_session.Weston(DESKTOP)
        self.addCleanup(weston.close)
        beats = 4
        run = Run(self, song(beats), display=weston)
        frame = run.accessible_frame()
        wait_for(lambda: run.bar_value(frame) > 0, "the bar moving")
        self.assertEqual(DESKTOP.visible_windows(TITLE), [], "the window went to the X server")
        button = find(frame, "push button", "Stop")[0].queryAction()
        button.doAction(0)
        wait_for(lambda: PROGRESS_LINE.findall(run.stdout()), "the progress line")
        run.proc.send_signal(signal.SIGTERM)
        self.assertIn(run.wait(timeout=10), (0, -signal.SIGTERM))
        run.assertClosedCleanly()
        self.assertEqual(len(PROGRESS_LINE.findall(run.stdout())), 1)
        run.assertNoComplaints()

    @unittest.skipIf(shutil.which("weston") is None, "weston is not installed")
    def test_compositor_gone(self):
        weston = desktop_session.Weston(DESKTOP)
        self.addCleanup(weston.close)
        run = Run(self, song(60), display=weston)
        run.accessible_frame()
        weston.close()
        self.assertEqual(run.wait(timeout=10), 1)
        self.assertIn(b"quillplay: the connection to the display was lost\n", run.stderr())
        run.assertClosedCleanly()


class Integration(unittest.TestCase):
    """What desktops read to list and launch the program: valid, installed where they look, and
    enough to start it from the desktop's menu."""

    APP_ID = "org.quillplay.quillplay"
    SOURCES = pathlib.Path(os.environ.get("QUILLPLAY_SOURCE_DIR", "/nonexistent")) / "resources/desktop"

    def test_files_validate(self):
        metainfo = pathlib.Path(os.environ["QUILLPLAY_BUILD_DIR"]) / "resources/desktop" / \
            f"{self.APP_ID}.metainfo.xml"
        for command in (["desktop-file-validate", self.SOURCES / f"{self.APP_ID}.desktop"],
                        ["appstreamcli", "validate", "--pedantic", "--no-net", "--explain",
                         metainfo]):
            with self.subTest(command[0]):
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout + result.stderr, r"(?i)warning|error")

    def test_licence_and_release(self):
        root = pathlib.Path(os.environ["QUILLPLAY_SOURCE_DIR"])
        self.assertTrue((root / "LICENSE").read_text().startswith("MIT License\n"))
        copyright_ = (root / "tools/deb/copyright").read_text()
        self.assertIn("\nFiles: *\n", copyright_)
        self.assertEqual(re.findall(r"^License: (\S+)$", copyright_, re.M), ["MIT", "MIT"])
        metainfo = ElementTree.parse(pathlib.Path(os.environ["QUILLPLAY_BUILD_DIR"])
                                     / "resources/desktop" / f"{self.APP_ID}.metainfo.xml")
        self.assertEqual(metainfo.findtext("project_license"), "MIT")
        self.assertEqual(metainfo.findtext("metadata_license"), "CC0-1.0")
        self.assertEqual([r.get("version") for r in metainfo.iter("release")],
                         [os.environ["QUILLPLAY_VERSION"]])
        self.assertRegex(metainfo.find("releases/release").get("date"), r"^\d{4}-\d\d-\d\d$")
        self.assertEqual(len(metainfo.findall("screenshots/screenshot")), 2)

    def test_launched_from_its_desktop_file(self):
        folder = bundle.workdir()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        prefix = folder / "prefix"
        install = subprocess.run([os.environ["QUILLPLAY_CMAKE"], "--install",
                                  os.environ["QUILLPLAY_BUILD_DIR"], "--prefix", prefix],
                                 capture_output=True, check=False)
        self.assertEqual(install.returncode, 0, install.stderr)
        entry = prefix / "share/applications" / f"{self.APP_ID}.desktop"
        for installed in (entry, prefix / "share/metainfo" / f"{self.APP_ID}.metainfo.xml",
                          prefix / "share/icons/hicolor/scalable/apps" / f"{self.APP_ID}.svg",
                          prefix / "lib/quillplay/Quillplay.app" / MODULE):
            self.assertTrue(installed.is_file(), installed)
        (prefix / "lib/quillplay/Quillplay.app/Contents/Resources/Resource.mid").write_bytes(song(2))
        opened = folder / "opened.mid"
        opened.write_bytes(song(3))
        # From the desktop's menu (the installed song), and as a file manager opens a MIDI file.
        for files, beats in (([], 2), ([opened], 3)):
            with self.subTest(files=files):
                log = folder / "port.log"
                if log.exists():
                    log.unlink()
                env = DESKTOP.environment(bundle.environment([("Quillmarsh (virtual)", log)]))
                env[b"PATH"] = os.fsencode(prefix / "bin") + b":" + env.get(b"PATH", b"/usr/bin")
                env[b"XDG_DATA_DIRS"] = os.fsencode(prefix / "share") + b":/usr/share"
                # The program inherits gio's streams: files, so that gio's end is not waited past.
                with open(folder / "launch.out", "wb") as out:
                    launch = subprocess.run(["gio", "launch", entry, *files], env=env, stdout=out,
                                            stderr=out, timeout=desktop_session.TIMEOUT)
                self.assertEqual(launch.returncode, 0, (folder / "launch.out").read_bytes())
                # A file opened names the window, as GNOME titles a document.
                title = re.escape(f"{files[0].name} \u2014 {TITLE}") if files else TITLE
                DESKTOP.window(title)
                wait_for(lambda: not DESKTOP.visible_windows(title), "the window going away")
                wait_for(lambda: log.exists() and bundle.read_log(log)[0][-1:] == ["closed"],
                         "the destination closed")
                # The song of that length was played: its notes are held for its beats.
                times = [t for t, _ in bundle.read_log(log)[1]]
                self.assertEqual(len(times), 4)
                self.assertAlmostEqual(times[2] - times[0], beats * 0.5, delta=0.2)


def install(test):
    """The build installed in a prefix of its own: (folder, prefix)."""
    folder = bundle.workdir()
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    prefix = folder / "prefix"
    result = subprocess.run([os.environ["QUILLPLAY_CMAKE"], "--install",
                             os.environ["QUILLPLAY_BUILD_DIR"], "--prefix", prefix],
                            capture_output=True, check=False)
    test.assertEqual(result.returncode, 0, result.stderr)
    return folder, prefix


class FileManager(unittest.TestCase):
    """Files opened as a file manager opens them (gio open, the program the default for MIDI
    files), where nobody reads standard error: what goes wrong is said in a dialog, in words."""

    def setUp(self):
        self.folder, prefix = install(self)
        self.log = self.folder / "port.log"
        env = DESKTOP.environment(bundle.environment([("Quillmarsh (virtual)", self.log)]))
        config = self.folder / "config"
        config.mkdir()
        (config / "mimeapps.list").write_text(
            "[Default Applications]\naudio/midi=org.quillplay.quillplay.desktop\n")
        env[b"XDG_CONFIG_HOME"] = os.fsencode(config)
        env[b"XDG_DATA_DIRS"] = os.fsencode(prefix / "share") + b":/usr/share"
        env[b"PATH"] = os.fsencode(prefix / "bin") + b":" + env.get(b"PATH", b"/usr/bin")
        self.env = env

    def open(self, path):
        """gio open, from no terminal, as a file manager would."""
        with open(self.folder / "gio.out", "ab") as out:
            result = subprocess.run(["gio", "open", path], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=out, start_new_session=True,
                                    timeout=desktop_session.TIMEOUT)
        self.assertEqual(result.returncode, 0, (self.folder / "gio.out").read_bytes())

    def dialog(self, title):
        window = DESKTOP.window(title)
        def accessible():
            for i in range(pyatspi.Registry.getDesktop(0).childCount):
                app = pyatspi.Registry.getDesktop(0).getChildAtIndex(i)
                found = find(app, "dialog", title) if app is not None else []
                if found:
                    return found[0]
            return None
        return window, wait_for(accessible, f"the dialog {title!r}")

    def test_refused_file(self):
        bad = self.folder / "bad.mid"
        bad.write_bytes(b"RIFF\x04\x00\x00\x00WAVE")
        self.open(bad)
        window, dialog = self.dialog("Cannot play bad.mid")
        self.assertEqual(dialog.description,
                         f"{bad}: RIFF form 'WAVE' is not 'RMID' at offset 0x8")
        self.assertIn(dialog.description, [label.name for label in find(dialog, "label")])
        DESKTOP.key(window, "Return")
        wait_for(lambda: not DESKTOP.visible_windows("Cannot play bad.mid"), "the dialog gone")
        self.assertFalse(self.log.exists(), "something was played")

    def test_second_file_while_one_plays(self):
        first, second = self.folder / "first.mid", self.folder / "second.mid"
        first.write_bytes(song(60))
        second.write_bytes(song(2))
        self.open(first)
        playing = DESKTOP.window(re.escape(f"first.mid \u2014 {TITLE}"))
        pid = int(DESKTOP.xdotool("getwindowpid", playing)[0])
        self.open(second)
        window, dialog = self.dialog("Cannot open MIDI File Resource")
        self.assertEqual(dialog.description, "Quillmarsh (virtual) is already being played to by "
                                             f"Quillplay (process {pid}).")
        # The private path that explained nothing is with the diagnostics, not in the words.
        self.assertNotIn("quillplay-song-", dialog.description)
        DESKTOP.key(window, "Return")
        wait_for(lambda: not DESKTOP.visible_windows("Cannot open MIDI File Resource"),
                 "the dialog gone")
        DESKTOP.key(playing, "ctrl+q")
        wait_for(lambda: bundle.read_log(self.log)[0][-1:] == ["closed"], "the first closed")


if __name__ == "__main__":
    unittest.main()
