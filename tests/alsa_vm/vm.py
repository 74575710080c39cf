#!/usr/bin/env python3
"""Runs scenarios on the real ALSA sequencer inside a small virtual machine and judges them.

    vm.py [--bin DIR] [--bundle DIR] [--work DIR] [--figures FILE] NAME...

NAME is a group (see GROUPS) or a single scenario. The machine is Debian's kernel under qemu (TCG)
with a busybox initramfs built here from the host's files: the sound modules, libasound and its
configuration, alsa-utils' aplaymidi and aseqdump, and our test programs from --bin. One boot runs
every scenario named. Exit status: 0 all passed, 1 a failure, 77 skipped (qemu, the kernel, busybox
or a program a scenario needs is missing). Figures go to standard output and to --figures as
"NAME VALUE UNIT" lines; a run replaces the lines of the scenarios it ran.
"""
import argparse
import base64
import functools
import glob
import gzip
import lzma
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import make_midi  # noqa: E402  (beside this script)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import virtual_log  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
SYSEX_SPEED = 60000
RATE_TOLERANCE = 0.05
ARRIVAL_JITTER = 0.02  # seconds: how late the first piece's arrival may be stamped
PORT_NAME = "Quillmarsh Port 1"
QUIT_AFTER = 16384  # bytes the receiver takes before it goes away
SPAN_SECONDS = make_midi.span_seconds("test")
MESSAGE_TIME_TOLERANCE = 0.1  # seconds; the machine is emulated and shares its host

MODULES = ["soundcore", "snd", "snd-timer", "snd-hrtimer", "snd-seq-device", "snd-seq",
           "snd-seq-dummy", "snd-rawmidi", "snd-seq-midi-event", "snd-seq-virmidi", "snd-virmidi"]

# The modules each kind of machine loads, in this order (with what they depend on before them),
# and the parameters some of them take. A run boots one kind: scenarios of two kinds never share a
# boot, since they find their devices by the cards the machine has.
MACHINES = {"alsa": MODULES}
MODULE_PARAMETERS = {}
SCENARIO_MACHINE = {}  # scenario -> kind of machine, when not "alsa"

GROUPS = {
    "peers": ["aplaymidi_seq", "aplaymidi_virmidi"],
    "platform": ["list", "player_seq", "player_virmidi", "aplaymidi_virmidi", "player_goes_away",
                 "player_stop_mid_sysex", "player_stop_mid_notes"],
    "app": ["app_seq", "app_goes_away", "app_stop_mid_sysex", "app_beside_aplaymidi",
            "app_second_run", "app_sigterm_pedal"],
    "senders": ["app_beside_aplaymidi", "app_second_run"],
}

# What each scenario needs from --bin (or the bundle) to run: NAME, or NAME=PATH from --bin.
NEEDS = {
    "aplaymidi_seq": ["alsa_vm_receiver"],
    "aplaymidi_virmidi": ["alsa_vm_receiver"],
    "list": ["alsa_vm_receiver", "alsa_vm_lister"],
    "player_seq": ["alsa_vm_receiver", "alsa_vm_player"],
    "player_virmidi": ["alsa_vm_receiver", "alsa_vm_player"],
    "player_goes_away": ["alsa_vm_receiver", "alsa_vm_player"],
    "player_stop_mid_sysex": ["alsa_vm_receiver", "alsa_vm_player"],
    "player_stop_mid_notes": ["alsa_vm_receiver", "alsa_vm_player"],
    "app_seq": ["alsa_vm_receiver", "bundle"],
    "app_goes_away": ["alsa_vm_receiver", "bundle"],
    "app_stop_mid_sysex": ["alsa_vm_receiver", "bundle"],
    "app_beside_aplaymidi": ["alsa_vm_receiver", "bundle"],
    "app_second_run": ["alsa_vm_receiver", "bundle"],
    "app_sigterm_pedal": ["alsa_vm_receiver", "bundle"],
}

# Each test file as /opt/qp/data/NAME.mid, and the bundle playing it as its Resource.mid.
TEST_FILES = ["test", "stop_mid_sysex", "stop_mid_notes", "resource"]
BUNDLE_IN_IMAGE = {"test": "opt/Quillplay.app", "stop_mid_sysex": "opt/stop_mid_sysex/Quillplay.app",
                   "resource": "opt/resource/Quillplay.app"}
RESOURCE_MID = os.path.join(HERE, "..", "..", "resources", "Resource.mid")
# name -> function giving the file's bytes, for files not of make_midi
TEST_FILE_SOURCES = {"resource": lambda: open(RESOURCE_MID, "rb").read()}
DATA_FILES = {}  # other files in /opt/qp/data: file name -> function giving its bytes
# Scripts beside scenarios.sh (in guest/, or given by their full path), sourced after it by
# init.sh in this order.
GUEST_SCRIPTS = []


class Skip(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The image


class Cpio:
    """An initramfs in the kernel's "newc" cpio format, uncompressed (quicker to unpack under TCG)."""

    def __init__(self):
        self.entries = {}  # path -> (mode, data)

    def add_dir(self, path):
        parts = [part for part in path.strip("/").split("/") if part]
        for i in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:i]), (stat.S_IFDIR | 0o755, b""))

    def add_file(self, path, data, mode=0o644):
        path = path.strip("/")
        self.add_dir(os.path.dirname(path))
        self.entries[path] = (stat.S_IFREG | mode, data)

    def add_host_file(self, path, host_path=None, mode=None):
        host_path = host_path or path
        with open(host_path, "rb") as source:
            data = source.read()
        self.add_file(path, data, mode if mode is not None else os.stat(host_path).st_mode & 0o777)

    def write(self, out_path):
        with open(out_path, "wb") as out:
            def entry(ino, name, mode, data):
                name_bytes = name.encode() + b"\0"
                fields = [ino, mode, 0, 0, 2 if stat.S_ISDIR(mode) else 1, 0, len(data),
                          0, 0, 0, 0, len(name_bytes), 0]
                header = b"070701" + b"".join(b"%08X" % f for f in fields)
                out.write(header + name_bytes + b"\0" * (-(len(header) + len(name_bytes)) % 4))
                out.write(data + b"\0" * (-len(data) % 4))
            for ino, name in enumerate(sorted(self.entries), start=1):
                entry(ino, name, *self.entries[name])
            entry(0, "TRAILER!!!", 0, b"")


def shared_libraries(binary):
    """Host paths of the loader and shared libraries a binary needs, as ldd names them."""
    result = subprocess.run(["ldd", binary], capture_output=True, text=True)
    if result.returncode != 0:  # a static executable
        return []
    libraries = []
    for line in result.stdout.splitlines():
        match = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if match:
            libraries.append(match.group(1))
        elif "=> not found" in line:
            raise Skip(f"{binary} needs a library that is not installed: {line.strip()}")
    return libraries


@functools.lru_cache(maxsize=None)
def without_debug_info(binary):
    """A binary's bytes less its debug information, which the machine never reads and which
    makes the image several times larger (and slower to unpack under TCG)."""
    objcopy = shutil.which("objcopy")
    if not objcopy:
        with open(binary, "rb") as source:
            return source.read()
    with tempfile.TemporaryDirectory() as scratch:
        stripped = os.path.join(scratch, "stripped")
        subprocess.run([objcopy, "--strip-debug", binary, stripped], check=True)
        with open(stripped, "rb") as source:
            return source.read()


def add_program(image, binary, image_path):
    image.add_file(image_path, without_debug_info(binary), 0o755)
    for library in shared_libraries(binary):
        image.add_host_file(library, os.path.realpath(library))


def pick_kernel():
    """The newest installed kernel that has the sound sequencer's modules beside it."""
    candidates = []
    for kernel in glob.glob("/boot/vmlinuz-*"):
        version = kernel[len("/boot/vmlinuz-"):]
        if os.path.exists(f"/lib/modules/{version}/modules.dep"):
            candidates.append((version, kernel))
    if not candidates:
        raise Skip("no kernel in /boot with modules in /lib/modules (install linux-image-amd64)")
    def version_key(item):
        return [int(p) if p.isdigit() else p for p in re.split(r"[.-]", item[0])]
    version, kernel = max(candidates, key=version_key)
    if not os.access(kernel, os.R_OK):
        raise Skip(f"{kernel} is not readable by this user")
    return version, kernel


def module_load_order(version, modules=MODULES):
    """Module files for the modules named and what they depend on, each after its dependencies."""
    root = f"/lib/modules/{version}"
    depends = {}
    with open(f"{root}/modules.dep") as dep_file:
        for line in dep_file:
            module, _, deps = line.partition(":")
            depends[module] = deps.split()
    by_name = {}
    for module in depends:
        name = os.path.basename(module).split(".ko")[0].replace("_", "-")
        by_name[name] = module
    order = []
    def visit(module):
        if module in order:
            return
        for dep in reversed(depends[module]):  # modules.dep lists the most basic last
            visit(dep)
        order.append(module)
    for name in modules:
        if name not in by_name:
            raise Skip(f"kernel {version} has no module {name}")
        visit(by_name[name])
    return [(module, f"{root}/{module}") for module in order]


def read_module(path):
    """A module's plain ELF bytes (busybox's insmod takes no compressed modules)."""
    with open(path, "rb") as module:
        data = module.read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith(".gz"):
        return gzip.decompress(data)
    if path.endswith(".zst"):
        return subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
    return data


def build_image(out_path, version, programs, bundle, machine="alsa"):
    busybox = shutil.which("busybox")
    if not busybox:
        raise Skip("busybox is not installed (install busybox-static)")
    image = Cpio()
    for directory in ["proc", "sys", "dev", "tmp", "bin"]:
        image.add_dir(directory)
    add_program(image, busybox, "bin/busybox")
    image.add_host_file("init", os.path.join(HERE, "guest", "init.sh"), mode=0o755)
    image.add_host_file("scenarios.sh", os.path.join(HERE, "guest", "scenarios.sh"))
    for index, script in enumerate(GUEST_SCRIPTS):
        image.add_host_file("guest/%02d-%s" % (index, os.path.basename(script)),
                            os.path.join(HERE, "guest", script))

    order = []
    for index, (module, host_path) in enumerate(module_load_order(version, MACHINES[machine])):
        base = os.path.basename(module).split(".ko")[0]
        name = "%02d-%s" % (index, base + ".ko")
        image.add_file(f"modules/{name}", read_module(host_path))
        order.append(" ".join([name] + MODULE_PARAMETERS.get(base.replace("_", "-"), [])))
    image.add_file("modules/order", ("\n".join(order) + "\n").encode())

    for conf in ["alsa.conf"] + [f"{d}/" for d in ["cards", "ctl", "pcm"]]:
        host = f"/usr/share/alsa/{conf}"
        for path in [host] if not conf.endswith("/") else glob.glob(f"{host}**", recursive=True):
            if os.path.isfile(path):
                image.add_host_file(path)

    for name, host_path in programs.items():
        add_program(image, host_path, f"opt/qp/bin/{name}")
    for name in TEST_FILES:
        smf = TEST_FILE_SOURCES[name]() if name in TEST_FILE_SOURCES else make_midi.build(name)[0]
        image.add_file(f"opt/qp/data/{name}.mid", smf)
        if bundle and name in BUNDLE_IN_IMAGE:
            add_bundle(image, bundle, BUNDLE_IN_IMAGE[name], smf)
    for name, data in DATA_FILES.items():
        image.add_file(f"opt/qp/data/{name}", data())
    image.write(out_path)


def add_bundle(image, bundle, image_bundle, resource_mid):
    """The bundle as built, with a test file as its Resource.mid. The desktop front-end's module
    stays out: the machine has no display, and the module would bring GTK's libraries along."""
    for root, folders, files in os.walk(bundle):
        if os.path.relpath(root, bundle) == "Contents":
            folders[:] = [folder for folder in folders if folder != "Frameworks"]
        for file_name in files:
            host_path = os.path.join(root, file_name)
            image_path = f"{image_bundle}/{os.path.relpath(host_path, bundle)}"
            if os.access(host_path, os.X_OK):
                add_program(image, host_path, image_path)
            else:
                image.add_host_file(image_path, host_path)
    image.add_file(f"{image_bundle}/Contents/Resources/Resource.mid", resource_mid)


# ---------------------------------------------------------------------------------------------
# The machine


def boot(kernel, initrd, scenarios, console_path, timeout):
    """The console's text; raises on a machine that does not finish in time."""
    qemu = shutil.which("qemu-system-x86_64")
    if not qemu:
        raise Skip("qemu-system-x86_64 is not installed (install qemu-system-x86)")
    command = [qemu, "-accel", "tcg", "-nographic", "-no-reboot", "-m", "512M", "-smp", "2",
               "-nic", "none", "-kernel", kernel, "-initrd", initrd,
               "-append", "console=ttyS0 quiet loglevel=1 panic=-1 qp_scenarios=" +
               ",".join(scenarios)]
    started = time.monotonic()
    with open(console_path, "wb") as console:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=console,
                                   stderr=subprocess.STDOUT)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            text = open(console_path, errors="replace").read()
            tail = "\n".join(text.splitlines()[-30:])
            raise RuntimeError(f"the machine did not finish within {timeout} s; console ends:\n{tail}")
    print(f"machine ran {time.monotonic() - started:.1f} s (console: {console_path})")
    return open(console_path, "rb").read().decode("utf-8", errors="replace")


def parse_console(text):
    """{scenario: {file name: bytes}}, and the scenarios whose end marker was seen."""
    results, finished = {}, set()
    current = None  # (scenario, file name, base64 lines)
    for line in text.replace("\r", "").split("\n"):
        if line.startswith("@@@ begin "):
            results.setdefault(line.split()[2], {})
        elif line.startswith("@@@ file "):
            _, _, scenario, name = line.split(" ", 3)
            current = (scenario, name, [])
        elif line.startswith("@@@ end-file") and current:
            scenario, name, lines = current
            results[scenario][name] = gzip.decompress(base64.b64decode("".join(lines)))
            current = None
        elif line.startswith("@@@ end "):
            finished.add(line.split()[2])
        elif line.startswith("@@@ module-failed"):
            print(line)
        elif current and re.fullmatch(r"[A-Za-z0-9+/=]+", line):
            current[2].append(line)
    return results, finished


# ---------------------------------------------------------------------------------------------
# Judging


def parse_log(data):
    """Entries (time, bytes) of a receiver's log, and its comment lines."""
    comments, entries = virtual_log.parse(data.decode())
    return entries, comments


def sysex_arrivals(entries):
    """(arrival time, SysEx bytes in it) of each log entry that carries SysEx bytes."""
    arrivals, inside = [], False
    for stamp, data in entries:
        count = 0
        for byte in data:
            inside = inside or byte == 0xF0
            count += inside
            inside = inside and byte != 0xF7
        if count:
            arrivals.append((stamp, count))
    return arrivals


def sysex_rate(arrivals):
    """Bytes per second after the first piece, up to the last; None without two pieces."""
    if len(arrivals) < 2 or arrivals[-1][0] == arrivals[0][0]:
        return None
    return sum(count for _, count in arrivals[1:]) / (arrivals[-1][0] - arrivals[0][0])


def most_ahead(arrivals):
    """The most bytes that had arrived beyond SYSEX_SPEED times the time since the first piece:
    the pacing's promise to the instrument, which no slowness of the machine can make look kept."""
    ahead, total = 0, 0
    for stamp, count in arrivals[1:]:
        total += count
        ahead = max(ahead, total - SYSEX_SPEED * (stamp - arrivals[0][0]))
    return ahead


def first_difference(got, want):
    for index, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return index
    return min(len(got), len(want))


class Verdict:
    def __init__(self, scenario, files):
        self.scenario, self.files = scenario, files
        self.failures, self.figures = [], {}

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def figure(self, name, value, unit):
        self.figures[f"{self.scenario}.{name}"] = (value, unit)

    def text(self, name):
        return self.files.get(name, b"").decode(errors="replace")

    def status(self, name):
        text = self.text(f"{name}.status").strip()
        return int(text) if text else None

    def duration(self, name):
        return float(self.text(f"{name}.end")) - float(self.text(f"{name}.start"))

    def received(self):
        """The receiving client's log, which must have ended cleanly."""
        self.check(self.status("receiver") == 0,
                   f"the receiver failed: {self.text('receiver.err').strip()!r}")
        entries, notes = parse_log(self.files.get("received.log", b""))
        return entries, notes, b"".join(data for _, data in entries)

    def record_delivery(self, got, want, entries):
        self.figure("bytes_delivered", len(got), "bytes")
        self.figure("bytes_expected", len(want), "bytes")
        self.figure("complete_in_order", int(got == want), "bool")
        arrivals = sysex_arrivals(entries)
        if sysex_rate(arrivals):
            self.figure("sysex_rate", round(sysex_rate(arrivals)), "bytes/s")
            self.figure("sysex_most_ahead", round(most_ahead(arrivals)), "bytes")

    def expect_pacing(self, entries):
        """Never ahead of the speed by more than a piece or two (and a little arrival jitter)."""
        arrivals = sysex_arrivals(entries)
        slack = 2 * max(count for _, count in arrivals) + ARRIVAL_JITTER * SYSEX_SPEED
        ahead = most_ahead(arrivals)
        self.check(ahead <= slack, f"SysEx ran {ahead:.0f} bytes ahead of {SYSEX_SPEED} bytes/s")

    def expect_delivery(self, got, want, entries):
        """Everything arrived in order, SysEx at its speed."""
        self.record_delivery(got, want, entries)
        if self.check(got == want, f"received {len(got)} bytes, expected {len(want)}; first "
                                   f"difference at offset {first_difference(got, want)}"):
            self.expect_pacing(entries)
            arrivals = sysex_arrivals(entries)
            rate = sysex_rate(arrivals) or 0
            longest_gap = max(b[0] - a[0] for a, b in zip(arrivals, arrivals[1:]))
            self.check(abs(rate - SYSEX_SPEED) <= RATE_TOLERANCE * SYSEX_SPEED,
                       f"SysEx arrived at {rate:.0f} bytes/s, not {SYSEX_SPEED} ± 5% (longest "
                       f"gap between pieces {longest_gap * 1000:.0f} ms)")

    def expect_clean_exit(self, name, want=0):
        status = self.status(name)
        outcome = ("was killed at its time limit" if status == 137
                   else f"exited with status {status}")
        self.check(status == want, f"{name} {outcome}, not {want}; its standard error: "
                                   f"{self.text(name + '.err').strip()!r}")


def judge_peer(verdict, want):
    """aplaymidi is a figure to compare with, never a pass or fail."""
    entries, _, got = verdict.received()
    verdict.record_delivery(got, want, entries)
    verdict.figure("exit_status", verdict.status("aplaymidi"), "")
    verdict.figure("duration", round(verdict.duration("aplaymidi"), 2), "s")


def judge_list(verdict, _want):
    first, again = verdict.text("lister.out"), verdict.text("lister-again.out")
    verdict.expect_clean_exit("lister")
    names = [line.split("\t", 1)[1] for line in first.splitlines() if "\t" in line]
    # aplaymidi -l lists the writable, subscribable ports by client, then port, as
    # "%3d:%-3d  %-32.32s %s" (client:port, client name, port name).
    peers = [line[42:] for line in verdict.text("aplaymidi-l.out").splitlines()[1:]
             if not line.lstrip().startswith("0:")]
    verdict.check(first == again, f"the second listing differs:\n{first}---\n{again}")
    verdict.check("Midi Through Port-0" in names and PORT_NAME in names,
                  f"missing Midi Through Port-0 or {PORT_NAME} in {names}")
    verdict.check(names == peers, f"listed {names}; aplaymidi -l lists {peers}")

    # The client:port that quillplay --list shows for each, as aplaymidi -l gives it.
    verdict.expect_clean_exit("lister-addresses")
    addressed = [tuple(line.split("\t", 2)[1:])
                 for line in verdict.text("lister-addresses.out").splitlines()]
    ports = [(line[:8].strip(), line[42:]) for line in verdict.text("aplaymidi-l.out").splitlines()[1:]
             if not line.lstrip().startswith("0:")]
    verdict.check(addressed == ports, f"listed {addressed}; aplaymidi -l lists {ports}")


def timing_errors(entries):
    """How far from its time each short message arrived, in seconds, counted from the first
    message's arrival. Messages due while the SysEx goes out wait behind it and are left out."""
    sysex_start = next(t for t, data in make_midi.schedule("test") if data[0] == 0xF0)
    sysex_end = sysex_start + make_midi.SYSEX_BYTES / SYSEX_SPEED
    errors, used = [], set()
    for nominal, message in make_midi.schedule("test"):
        if message[0] == 0xF0 or sysex_start <= nominal <= sysex_end:
            continue
        index = next(i for i, (_, data) in enumerate(entries) if data == message and i not in used)
        used.add(index)
        errors.append(entries[index][0] - entries[0][0] - nominal)
    return errors


def judge_delivery(program, timed):
    """Everything arrived, in order, SysEx at its speed, and (where each event is one message)
    the short messages on time; the program ended cleanly after the span."""
    def judge(verdict, want):
        verdict.expect_clean_exit(program)
        entries, notes, got = verdict.received()
        verdict.check(not any(n.startswith("input overrun") for n in notes),
                      f"the receiver lost events: {notes}")
        verdict.expect_delivery(got, want, entries)
        if timed and got == want:
            worst = max(timing_errors(entries), key=abs)
            verdict.figure("worst_message_timing_error", round(worst * 1000, 1), "ms")
            verdict.check(abs(worst) <= MESSAGE_TIME_TOLERANCE,
                          f"a message arrived {worst * 1000:.0f} ms from its time")
        seconds = verdict.duration(program)
        verdict.check(SPAN_SECONDS - 0.5 <= seconds <= SPAN_SECONDS + 10,
                      f"{program} ran {seconds:.2f} s; the span is {SPAN_SECONDS} s")
        verdict.figure("duration", round(seconds, 2), "s")
    return judge


def judge_goes_away(program):
    """The port goes away mid-SysEx: one diagnostic line, then a clean end after the span, with
    status 1: the song did not arrive whole."""
    def judge(verdict, want):
        verdict.expect_clean_exit(program, want=1)
        _, notes, got = verdict.received()
        verdict.check(len(got) >= QUIT_AFTER and want.startswith(got),
                      f"before it went away the receiver got {len(got)} bytes, not a prefix of "
                      f"the file's of at least {QUIT_AFTER}")
        verdict.check(any(n.startswith("quit after") for n in notes), "the receiver never quit")
        diagnostics = [line for line in verdict.text(program + ".err").splitlines()
                       if line.startswith("quillplay: ")]
        verdict.check(len(diagnostics) == 1,
                      f"expected one diagnostic line, got: {verdict.text(program + '.err')!r}")
        seconds = verdict.duration(program)
        verdict.check(SPAN_SECONDS - 0.5 <= seconds <= SPAN_SECONDS + 10,
                      f"{program} ran {seconds:.2f} s; the span is {SPAN_SECONDS} s")
        verdict.figure("duration", round(seconds, 2), "s")
        verdict.figure("bytes_before_gone", len(got), "bytes")
    return judge


def judge_stop_mid_sysex(program):
    """The span ends with a SysEx going out and a note sounding: the SysEx is finished, then the
    note released, before the program ends."""
    def judge(verdict, _want):
        verdict.expect_clean_exit(program)
        entries, _, got = verdict.received()
        want = make_midi.build("stop_mid_sysex")[1]
        verdict.record_delivery(got[:len(want)], want, entries)
        if verdict.check(got.startswith(want), f"received {len(got)} bytes, not the file's "
                         f"{len(want)}; first difference at {first_difference(got, want)}"):
            rest = got[len(want):]
            note_off = (len(rest) == 3 and rest[:2] == b"\x82\x45") or rest == b"\x92\x45\x00"
            verdict.check(note_off, f"after the file's bytes came {rest.hex(' ')!r}, not one "
                                    "note-off for the note left sounding (92 45)")
            verdict.expect_pacing(entries)
        seconds = verdict.duration(program)
        sysex_seconds = 2 * make_midi.SYSEX_BYTES / SYSEX_SPEED
        drain_bound = sysex_seconds + 1  # its size over the speed, plus one second
        verdict.check(sysex_seconds - 0.2 <= seconds <= make_midi.span_seconds("stop_mid_sysex")
                      + drain_bound + 2,
                      f"{program} ran {seconds:.2f} s; the SysEx takes {sysex_seconds:.2f} s")
        verdict.figure("duration", round(seconds, 2), "s")
    return judge


PEDALS = (64, 66, 67, 69)  # sustain, sostenuto, soft, hold 2


def held_controls(messages):
    """{(channel, controller or "bend"): value} of the pedals left down and the bends left off
    centre by messages."""
    held = {}
    for message in messages:
        if len(message) == 3 and message[0] & 0xF0 == 0xB0 and message[1] in PEDALS:
            held[(message[0] & 0x0F, message[1])] = message[2]
        elif len(message) == 3 and message[0] & 0xF0 == 0xE0:
            held[(message[0] & 0x0F, "bend")] = message[1] | message[2] << 7
    return {key: value for key, value in held.items()
            if value != (0x2000 if key[1] == "bend" else 0)}


def judge_sigterm_pedal(verdict, _want):
    """Resource.mid quit 2 s in, with the sustain pedal of its second channel down and notes
    sounding: note-offs until no note sounds, then that pedal released, and nothing for the other
    channels."""
    status = verdict.status("app")
    verdict.check(status == 128 + 15, f"app exited with status {status}; its standard error: "
                                      f"{verdict.text('app.err').strip()!r}")
    entries, _, _ = verdict.received()
    sent = [data for _, data in entries]
    tail = 0
    while tail < len(sent) - 1 and sent[-2 - tail][0] & 0xF0 == 0x80:
        tail += 1
    verdict.check(b"\xb1\x40\x7f" in sent[:len(sent) - 1 - tail], "the pedal never went down")
    verdict.check(tail > 0 and sent[-1:] == [b"\xb1\x40\x00"],
                  "the stop did not send note-offs and then the pedal's release: it ended with "
                  f"{[m.hex(' ') for m in sent[-6:]]}")
    verdict.check(held_controls(sent) == {}, f"left held: {held_controls(sent)}")
    sounding = set()
    for message in sent:
        if len(message) == 3 and message[0] & 0xF0 in (0x80, 0x90):
            key = (message[0] & 0x0F, message[1])
            if message[0] & 0xF0 == 0x80 or message[2] == 0:
                sounding.discard(key)
            else:
                sounding.add(key)
    verdict.check(not sounding, f"notes left sounding: {sorted(sounding)}")
    seconds = verdict.duration("app")
    verdict.check(seconds < 5, f"the program ran {seconds:.2f} s after a quit at 2 s")
    verdict.figure("duration", round(seconds, 2), "s")


def judge_beside_aplaymidi(verdict, _want):
    """Both play; ours says in one line that aplaymidi sends there too."""
    verdict.expect_clean_exit("app")
    verdict.check(verdict.status("aplaymidi") == 0, "aplaymidi failed: "
                  f"{verdict.text('aplaymidi.out').strip()!r}")
    warning = re.compile(r"^quillplay: Quillmarsh Port 1: another program is sending to it as "
                         r"well \(aplaymidi \(\d+:\d+\)\); what the two send may mix$", re.M)
    verdict.check(len(warning.findall(verdict.text("app.err"))) == 1,
                  f"no warning naming aplaymidi; standard error: {verdict.text('app.err')!r}")


def judge_second_run(verdict, want):
    """The second run is refused naming the first, which delivers the whole file alone."""
    judge_delivery("first", timed=False)(verdict, want)
    verdict.check(verdict.status("second") == 1, f"the second run exited {verdict.status('second')}")
    refusal = (f"quillplay: Quillmarsh Port 1: already being played to by Quillplay (process "
               f"{verdict.text('lock.pid').strip()}); not sending to it as well")
    verdict.check(refusal in verdict.text("second.err").splitlines(),
                  f"no line {refusal!r}; standard error: {verdict.text('second.err')!r}")


def judge_stop_mid_notes(verdict, _want):
    """A stop with notes handed over ahead of their time: what had come goes on in the file's
    order, nothing of the file but note-offs arrives after the stop's own note-off for the held
    note, and every note sounding is released."""
    verdict.expect_clean_exit("player")
    entries, _, _ = verdict.received()
    messages = [data for _, data in entries]
    held_off = [i for i, m in enumerate(messages) if m in (b"\x81\x30\x40", b"\x91\x30\x00")]
    if not verdict.check(len(held_off) == 1, f"the held note got {len(held_off)} note-offs"):
        return
    def note_on(m):
        return m[0] & 0xF0 == 0x90 and m[2] != 0

    file_ons = [m for _, m in make_midi.schedule("stop_mid_notes") if note_on(m)]
    note_ons = [m for m in messages[:held_off[0]] if note_on(m)]
    verdict.figure("notes_before_stop", len(note_ons), "notes")
    verdict.check(len(note_ons) >= 60, f"only {len(note_ons)} notes came before the stop")
    verdict.check(note_ons == file_ons[:len(note_ons)],
                  "the notes before the stop are not the file's first ones, in order")
    late_ons = [m.hex(" ") for m in messages[held_off[0]:] if note_on(m)]
    verdict.check(not late_ons, f"after the stop came note-ons handed over early: {late_ons[:5]}")
    sounding = {}
    for m in messages:
        if m[0] & 0xF0 == 0x90 and m[2] != 0:
            sounding[m[:2]] = sounding.get(m[:2], 0) + 1
        elif m[0] & 0xF0 in (0x80, 0x90):
            key = bytes([0x90 | (m[0] & 0x0F), m[1]])
            sounding[key] = max(0, sounding.get(key, 0) - 1)
    stuck = [k.hex(" ") for k, count in sounding.items() if count > 0]
    verdict.check(not stuck, f"notes left sounding: {stuck}")


JUDGES = {
    "aplaymidi_seq": judge_peer,
    "aplaymidi_virmidi": judge_peer,
    "list": judge_list,
    "player_seq": judge_delivery("player", timed=True),
    "player_virmidi": judge_delivery("player", timed=False),
    "player_goes_away": judge_goes_away("player"),
    "app_seq": judge_delivery("app", timed=True),
    "app_goes_away": judge_goes_away("app"),
    "player_stop_mid_sysex": judge_stop_mid_sysex("player"),
    "player_stop_mid_notes": judge_stop_mid_notes,
    "app_stop_mid_sysex": judge_stop_mid_sysex("app"),
    "app_beside_aplaymidi": judge_beside_aplaymidi,
    "app_second_run": judge_second_run,
    "app_sigterm_pedal": judge_sigterm_pedal,
}


def write_figures(path, figures, scenarios):
    kept = []
    if os.path.exists(path):
        with open(path) as old:
            kept = [line for line in old
                    if line.split(".", 1)[0] in JUDGES and line.split(".", 1)[0] not in scenarios]
    with open(path, "w") as out:
        out.writelines(kept)
        for name, (value, unit) in sorted(figures.items()):
            out.write(f"{name} {value} {unit}".rstrip() + "\n")


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="+", help="groups or scenarios: " +
                        ", ".join(list(GROUPS) + list(JUDGES)))
    parser.add_argument("--bin", default=os.getcwd(), help="where the test programs are")
    parser.add_argument("--bundle", help="the built Quillplay.app, for the app scenarios")
    parser.add_argument("--work", help="image, console log and each scenario's files "
                        "(default: --bin/vm-work)")
    parser.add_argument("--figures", help="file of figures (default: --bin/figures.txt)")
    parser.add_argument("--timeout", type=float, default=240)
    args = parser.parse_args()

    scenarios = []
    for name in args.names:
        for scenario in GROUPS.get(name, [name]):
            if scenario not in JUDGES:
                parser.error(f"unknown scenario {scenario}")
            if scenario not in scenarios:
                scenarios.append(scenario)
    machines = {SCENARIO_MACHINE.get(scenario, "alsa") for scenario in scenarios}
    if len(machines) > 1:
        parser.error(f"scenarios of different machines ({', '.join(sorted(machines))}) "
                     "need a boot each")
    machine = machines.pop()
    work = args.work or os.path.join(args.bin, "vm-work")
    os.makedirs(work, exist_ok=True)
    label = "-".join(args.names)

    try:
        version, kernel = pick_kernel()
        for program in ["aplaymidi", "aseqdump"]:
            if not shutil.which(program):
                raise Skip(f"{program} is not installed (install alsa-utils)")
        programs = {p: shutil.which(p) for p in ["aplaymidi", "aseqdump"]}
        for scenario in scenarios:
            for need in NEEDS[scenario]:
                if need == "bundle":
                    if not args.bundle or not os.path.exists(
                            os.path.join(args.bundle, "Contents/MacOS/Quillplay")):
                        raise Skip(f"{scenario} needs the built bundle")
                else:  # NAME, or NAME=PATH relative to --bin for a program built elsewhere
                    name, _, relative = need.partition("=")
                    path = os.path.normpath(os.path.join(args.bin, relative or name))
                    if not os.path.exists(path):
                        raise Skip(f"{scenario} needs {name}, not at {path}")
                    programs[name] = path
        _, want = make_midi.build("test")
        initrd = os.path.join(work, f"initramfs-{label}.cpio")
        build_image(initrd, version, programs, args.bundle, machine)
        print(f"kernel {version}; scenarios: {' '.join(scenarios)}")
        console = boot(kernel, initrd, scenarios, os.path.join(work, f"console-{label}.log"),
                       args.timeout)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    except RuntimeError as error:
        print(f"FAIL: {error}")
        return 1

    results, finished = parse_console(console)
    for scenario, files in results.items():  # kept for a look after the run
        os.makedirs(os.path.join(work, scenario), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(work, scenario, name), "wb") as out:
                out.write(data)
    failed, figures = False, {}
    for scenario in scenarios:
        verdict = Verdict(scenario, results.get(scenario, {}))
        if scenario not in finished:
            verdict.failures.append("did not finish (see the console log)")
        else:
            try:
                JUDGES[scenario](verdict, want)
            except (ValueError, KeyError, UnicodeDecodeError) as error:
                verdict.failures.append(f"unreadable results: {error!r}")
        figures.update(verdict.figures)
        for name, (value, unit) in sorted(verdict.figures.items()):
            print(f"figure {name} = {value} {unit}".rstrip())
        if verdict.failures:
            failed = True
            print(f"FAIL {scenario}:")
            for failure in verdict.failures:
                print("  " + failure.replace("\n", "\n  "))
            print("  scenario log: " + verdict.text("scenario.log").strip().replace("\n", "\n  "))
        else:
            print(f"ok   {scenario}")
    write_figures(args.figures or os.path.join(args.bin, "figures.txt"), figures, scenarios)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
