"""Runs copies of the built bundle, headless or in a pseudo-terminal, on virtual destinations."""

import fcntl
import os
import pathlib
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import harness

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import virtual_log  # noqa: E402

from smfwrite import smf, sysex, tempo, track

APP = pathlib.Path(os.environ.get("QUILLPLAY_APP", "/nonexistent"))
WORK = pathlib.Path(os.environ.get("QUILLPLAY_WORK_DIR", tempfile.gettempdir()))
ALERT_FILE = b"Cannot open MIDI File Resource"


def workdir():
    WORK.mkdir(parents=True, exist_ok=True)
    return pathlib.Path(tempfile.mkdtemp(dir=WORK))


def copy_bundle(folder, resource=None, name="Quillplay.app"):
    """A bundle at folder/name holding the built executable (a hard link where it can be, so that
    it finds its own resources beside it) and the built resources; resource: Resource.mid's bytes."""
    bundle = pathlib.Path(folder) / name
    macos = bundle / "Contents" / "MacOS"
    macos.mkdir(parents=True)
    try:
        os.link(APP, macos / "Quillplay")
    except OSError:
        shutil.copy2(APP, macos / "Quillplay")
    shutil.copytree(harness.BUNDLE / "Contents" / "Resources", bundle / "Contents" / "Resources")
    frameworks = harness.BUNDLE / "Contents" / "Frameworks"
    if frameworks.is_dir():
        shutil.copytree(frameworks, bundle / "Contents" / "Frameworks")
    if resource is not None:
        (bundle / "Contents" / "Resources" / "Resource.mid").write_bytes(resource)
    return bundle


def executable(bundle):
    return pathlib.Path(bundle) / "Contents" / "MacOS" / "Quillplay"


def environment(destinations, terminal=False):
    """destinations: (name, log path or None) pairs, names as bytes or text."""
    # No display either: these runs are headless or on a terminal, wherever the tests run.
    env = {k: v for k, v in os.environb.items()
           if not k.startswith(b"QUILLPLAY_") and k not in (b"DISPLAY", b"WAYLAND_DISPLAY")}
    spec = b";".join(
        (name if isinstance(name, bytes) else name.encode())
        + (b"=" + os.fsencode(log) if log is not None else b"")
        for name, log in destinations)
    env[b"QUILLPLAY_MIDI_BACKEND"] = b"virtual"
    env[b"QUILLPLAY_VIRTUAL_DESTINATIONS"] = spec
    env[b"TERM"] = b"xterm" if terminal else b"dumb"
    env.pop(b"NO_COLOR", None)
    return env


def run_headless(exe, env, argv0=None, timeout=harness.RUN_TIMEOUT):
    """Runs with no controlling terminal, to the end; argv0: what the program gets as its path."""
    return harness.run([os.fsencode(argv0 if argv0 is not None else exe)], env=env,
                       executable=os.fsencode(exe), new_session=True, timeout=timeout)


class Terminal:
    """A pseudo-terminal that is the controlling terminal of each program started on it; what they
    write to it is collected in screen."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.modes_after = None
        self.screen = bytearray()
        self.proc = None
        self._stop = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.screen += os.read(self.master, 65536)
                except OSError:
                    return

    def start(self, exe, env, stdout=None, args=(), cwd=None):
        """stdout: where standard output goes instead of the terminal."""
        self.proc = subprocess.Popen(
            [os.fsencode(exe), *args], env=env, cwd=cwd, stdin=self.slave,
            stdout=self.slave if stdout is None else stdout, stderr=self.slave,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def wait(self, timeout=harness.RUN_TIMEOUT):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"the program hung for {timeout} s")
        time.sleep(0.1)  # let the reader take the last of the output
        self.modes_after = termios.tcgetattr(self.slave)
        return code

    def close(self):
        self._stop = True
        self._reader.join()
        os.close(self.master)
        os.close(self.slave)


def wait_for(condition, timeout=harness.RUN_TIMEOUT, what="a condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)


def read_log(path):
    """(comments, messages): the '# ' lines, and (time, bytes) for every message or SysEx piece."""
    return virtual_log.read(path)


def log_bytes(path):
    return b"".join(message for _, message in read_log(path)[1])


def song_bytes(path):
    """The bytes that the file's events send, in play order, as smfdump lists them."""
    result = harness.smfdump(path)
    if result.returncode != 0:
        raise AssertionError(f"smfdump refused {path}: {result!r}")
    out = b""
    for line in result.stdout.decode().splitlines():
        fields = line.split()
        if fields and fields[0].isdigit():
            out += bytes.fromhex("".join(fields[4:]))
    return out


def sounding_notes(messages):
    """(channel, key) of the notes switched on and not off again, in log order."""
    sounding = set()
    for message in messages:
        status = message[0] & 0xF0 if message else 0
        if status in (0x80, 0x90) and len(message) == 3:
            note = (message[0] & 0x0F, message[1])
            if status == 0x90 and message[2] > 0:
                sounding.add(note)
            else:
                sounding.discard(note)
    return sounding


def short_song():
    """Half a second of music on two channels with a small SysEx: a span of 1.5 s."""
    return smf(1, 96, [
        track([(0, tempo(500000))]),
        track([(0, b"\x90\x3c\x40"), (0, b"\x91\x40\x40"), (48, sysex(bytes(range(48)) + b"\xf7")),
               (48, b"\x80\x3c\x00"), (0, b"\x81\x40\x00")]),
    ])
