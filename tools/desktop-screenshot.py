#!/usr/bin/python3
"""Takes the README's screenshots of the desktop window from a real run under Xvfb.

    tools/desktop-screenshot.py [OUTPUT_FOLDER]

The built bundle (cmake --build --preset default first) plays its Resource.mid to a virtual
destination "Quillmarsh Port 1" on an Xvfb server and a session bus of its own; a few seconds in,
the window is captured with ImageMagick's import, once in the light theme, once in the dark one
(GTK_THEME=Adwaita:dark), once at scale 2 (GDK_SCALE=2), and once after its Stop key, where it
offers Quit. Writes window-light.png, window-dark.png, window-scale2.png and window-stopped.png to
OUTPUT_FOLDER (resources/desktop by default).
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "desktop"))
import desktop_session  # noqa: E402

BUNDLE = ROOT / "build" / "default" / "Quillplay.app"
SECONDS_IN = 6.0


def capture(desktop, out, extra, keys=()):
    env = {k.encode(): v.encode() for k, v in os.environ.items()
           if not k.startswith("QUILLPLAY_")}
    env = desktop.environment(env)
    env[b"TERM"] = b"dumb"
    env[b"QUILLPLAY_MIDI_BACKEND"] = b"virtual"
    env[b"QUILLPLAY_VIRTUAL_DESTINATIONS"] = b"Quillmarsh Port 1"
    env.update({k.encode(): v.encode() for k, v in extra.items()})
    with tempfile.TemporaryFile() as err:
        proc = desktop_session.start([str(BUNDLE / "Contents" / "MacOS" / "Quillplay")], env,
                                     subprocess.DEVNULL, err)
        try:
            window = desktop.window("Quillplay")
            time.sleep(SECONDS_IN)
            if keys:
                desktop.key(window, *keys)
                time.sleep(0.5)
            desktop.screenshot(out, window)
        finally:
            desktop_session.stop(proc)
    print(out)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "resources" / "desktop")
    if not (BUNDLE / "Contents" / "Frameworks" / "libquillplay-desktop.so").exists():
        sys.exit("desktop-screenshot: build the bundle with its desktop module first: "
                 "cmake --build --preset default")
    desktop = desktop_session.Desktop()
    try:
        capture(desktop, folder / "window-light.png", {})
        capture(desktop, folder / "window-dark.png", {"GTK_THEME": "Adwaita:dark"})
        capture(desktop, folder / "window-scale2.png", {"GDK_SCALE": "2"})
        capture(desktop, folder / "window-stopped.png", {}, keys=("s",))
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
