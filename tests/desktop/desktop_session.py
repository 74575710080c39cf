"""A desktop of its own for each test program: an Xvfb server, a session bus (for AT-SPI), and the
means to look at and drive windows on it as a person would: xdotool, screenshots, AT-SPI."""

import os
import pathlib
import signal
import shutil
import subprocess
import tempfile
import time

TIMEOUT = 20  # seconds to wait for a window or a widget on a busy machine


def start_xvfb(width=1024, height=768):
    """An Xvfb server on a display number of its choosing: (process, ":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as displayfd:
        number = displayfd.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


class Desktop:
    def __init__(self, width=1024, height=768):
        # The accessibility bus keeps its socket in the runtime folder: one for each desktop, so
        # that tests side by side never share one.
        self.runtime = tempfile.mkdtemp(prefix="desktop-runtime-")
        os.environ["XDG_RUNTIME_DIR"] = self.runtime
        self.xvfb, self.display = start_xvfb(width, height)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        # AT-SPI in this process talks to the same bus as the programs under test.
        os.environ["DISPLAY"] = self.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def close(self):
        for proc in (self.bus, self.xvfb):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def environment(self, env):
        """env (bytes keys, as bundle.environment makes them) with this desktop in it."""
        env = dict(env)
        env[b"DISPLAY"] = self.display.encode()
        env.pop(b"WAYLAND_DISPLAY", None)
        env[b"GDK_BACKEND"] = b"x11"
        env[b"DBUS_SESSION_BUS_ADDRESS"] = self.bus_address.encode()
        env[b"XDG_RUNTIME_DIR"] = self.runtime.encode()
        env[b"G_DEBUG"] = b"fatal-criticals"
        env[b"GSETTINGS_BACKEND"] = b"memory"
        return env

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                                timeout=TIMEOUT + 5, env={**os.environ, "DISPLAY": self.display})
        return result.stdout.split()

    def window(self, name, timeout=TIMEOUT):
        """The id of the first window mapped with exactly this name, waiting for it to appear."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", f"^{name}$")
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError(f"no window named {name!r} appeared in {timeout} s")

    def visible_windows(self, name):
        return self.xdotool("search", "--onlyvisible", "--name", f"^{name}$")

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--delay", "60", *keys)

    def geometry(self, window):
        """x, y, width, height of the window on the screen."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window))
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", "1")

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-display", self.display, "-window", str(window), str(path)],
                       check=True, timeout=TIMEOUT, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return pathlib.Path(path)


class Weston:
    """Weston's headless back-end beside a Desktop: a Wayland display in the same runtime folder,
    with no way to type or click into it, so its windows are driven through AT-SPI alone."""

    SOCKET = "wayland-test"

    def __init__(self, desktop):
        self.desktop = desktop
        self.log = open(pathlib.Path(desktop.runtime) / "weston.log", "wb")
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={self.SOCKET}",
             "--idle-time=0"],
            env={**os.environ, "XDG_RUNTIME_DIR": desktop.runtime}, stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log)
        socket = pathlib.Path(desktop.runtime) / self.SOCKET
        deadline = time.monotonic() + TIMEOUT
        while not socket.exists():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("weston did not start")
            time.sleep(0.05)

    def environment(self, env):
        """env on this Wayland display instead of the X server."""
        env = self.desktop.environment(env)
        env.pop(b"DISPLAY", None)
        env.pop(b"GDK_BACKEND", None)
        env[b"WAYLAND_DISPLAY"] = self.SOCKET.encode()
        return env

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def start(args, env, stdout, stderr):
    """A program on the desktop in a session of its own, standard input empty."""
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                            start_new_session=True)


def stop(proc):
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
