"""The Debian package: built by tools/make-deb.sh, checked by lintian, installed into a throwaway
root with its dependencies, run there, then purged, leaving nothing behind."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["QUILLPLAY_SOURCE_DIR"])
WORK = pathlib.Path(os.environ["QUILLPLAY_WORK_DIR"])
VERSION = os.environ["QUILLPLAY_VERSION"]


def host_mirror():
    """The Debian archive the host's own apt uses, so that the throwaway root comes from the same
    place as every other package of this machine."""
    for sources in sorted(pathlib.Path("/etc/apt").glob("sources.list.d/*.sources")):
        for uri in re.findall(r"^URIs:\s*(\S+)", sources.read_text(), re.MULTILINE):
            if not uri.rstrip("/").endswith("-security"):
                return uri
    for listing in [pathlib.Path("/etc/apt/sources.list"),
                    *sorted(pathlib.Path("/etc/apt").glob("sources.list.d/*.list"))]:
        if listing.exists():
            for match in re.finditer(r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)", listing.read_text(),
                                     re.MULTILINE):
                if not match.group(1).rstrip("/").endswith("-security"):
                    return match.group(1)
    raise AssertionError("no Debian archive in the host's apt sources for debootstrap")


sys.path.insert(0, str(SOURCE / "tests" / "support"))
from smfwrite import smf, tempo, track  # noqa: E402

SHORT_SONG = smf(0, 96, [track([(0, tempo(500000)), (0, b"\x90\x3c\x40"), (48, b"\x80\x3c\x00")])])
# What the package manager itself keeps of a package it installed and purged.
BOOKKEEPING = re.compile(r"^\./(var/lib/(dpkg|apt)|var/cache|var/log|etc/ld\.so\.cache$)")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False, **kwargs)


def debian_base():
    """A minimal Debian of the host's release, made once by debootstrap and kept for later runs;
    every run changes only an overlay above it."""
    base = WORK / "base"
    if (base / "etc" / "debian_version").exists() and (base / "mnt" / "package").is_dir():
        return base
    release = dict(line.split("=", 1) for line in
                   pathlib.Path("/etc/os-release").read_text().split() if "=" in line)
    suite = release["VERSION_CODENAME"].strip('"')
    making = WORK / "base.making"
    shutil.rmtree(making, ignore_errors=True)
    WORK.mkdir(parents=True, exist_ok=True)
    mirror = host_mirror()
    made = run(["debootstrap", "--variant=minbase", suite, making, mirror])
    if made.returncode != 0:
        raise AssertionError(f"debootstrap {suite} from {mirror} failed:\n{made.stdout[-3000:]}"
                             f"{made.stderr[-3000:]}")
    for mount_point in ("mnt/work", "mnt/package"):
        (making / mount_point).mkdir(parents=True)
    (making / "etc" / "resolv.conf").touch()
    making.rename(base)
    return base


def sections(log):
    """{step: (output lines, status)} from in-root.sh's '== STEP' ... 'status N' blocks."""
    steps, name, lines = {}, None, []
    for line in log.splitlines():
        if line.startswith("== "):
            name, lines = line[3:], []
        elif name is not None and re.fullmatch(r"status \d+", line):
            steps[name] = (lines, int(line.split()[1]))
            name = None
        elif name is not None:
            lines.append(line)
    return steps


SKIPPED = 77  # CTest's skip status, given in CMakeLists.txt
BUILT = WORK / "built.txt"  # the package and its symbols, as package.Build made them


class Build(unittest.TestCase):
    """tools/make-deb.sh, as a user runs it: no root needed. The other classes use what it made."""

    def test_make_deb_writes_the_package_and_its_symbols(self):
        BUILT.unlink(missing_ok=True)
        made = run([SOURCE / "tools" / "make-deb.sh"])
        self.assertEqual(made.returncode, 0,
                         f"tools/make-deb.sh failed:\n{made.stdout[-3000:]}{made.stderr[-3000:]}")
        deb, ddeb = (pathlib.Path(p) for p in made.stdout.split()[-2:])
        self.assertEqual(deb.name, f"quillplay_{VERSION}_amd64.deb")
        self.assertEqual(ddeb.name, f"quillplay-dbgsym_{VERSION}_amd64.ddeb")
        self.assertEqual(deb.parent, SOURCE / "build")
        WORK.mkdir(parents=True, exist_ok=True)
        BUILT.write_text(f"{deb}\n{ddeb}\n")


class BuiltPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILT.exists():
            raise AssertionError(f"no package: {BUILT} is missing (package.Build makes it)")
        cls.deb, cls.ddeb = (pathlib.Path(p) for p in BUILT.read_text().split())


class Contents(BuiltPackage):
    """What is in the package and what lintian says of it: no root needed."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.unpacked = pathlib.Path(tempfile.mkdtemp())
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def field(self, package, name):
        return run(["dpkg-deb", "-f", package, name]).stdout.strip()

    def test_dependencies_and_stripped_binaries(self):
        depends = self.field(self.deb, "Depends")
        for library in ("libasound2", "libc6", "libstdc++6", "libsystemd0"):
            self.assertRegex(depends, rf"(^|, ){re.escape(library)} \(>= ", "from dpkg-shlibdeps")
        self.assertNotIn("gtk", depends, "GTK is only recommended")

        elves = [p for p in self.unpacked.rglob("*")
                 if p.is_file() and not p.is_symlink() and p.read_bytes()[:4] == b"\x7fELF"]
        self.assertGreaterEqual(len(elves), 3)
        debug_files = run(["dpkg-deb", "-c", self.ddeb]).stdout
        for elf in elves:
            with self.subTest(elf.name):
                sections_ = run(["readelf", "-S", "-W", elf]).stdout
                self.assertNotIn(".debug_info", sections_)
                self.assertNotIn(".symtab", sections_)
                self.assertIn(".gnu_debuglink", sections_)
                build_id = re.search(r"Build ID: ([0-9a-f]+)", run(["readelf", "-n", elf]).stdout)
                self.assertIsNotNone(build_id)
                self.assertIn(f"./usr/lib/debug/.build-id/{build_id[1][:2]}/{build_id[1][2:]}.debug",
                              debug_files)
        if any("libgtk-4" in run(["readelf", "-d", elf]).stdout for elf in elves):
            self.assertIn("libgtk-4", self.field(self.deb, "Recommends"))

    def test_lintian_finds_no_error_or_warning(self):
        if shutil.which("lintian") is None:
            self.fail("lintian is not installed: tools/install-deps.sh --all installs it")
        checked = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                       self.deb])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^[EW]: ", checked.stdout)



@unittest.skipUnless(os.geteuid() == 0, "making and entering a throwaway root needs root")
class ThrowawayRoot(BuiltPackage):
    """Installed with its dependencies into a minimal Debian, run there and purged."""

    def test_installs_runs_and_purges_in_a_throwaway_root(self):
        base = debian_base()
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        shutil.copy(pathlib.Path(__file__).with_name("in-root.sh"), work / "in-root.sh")
        (work / "short.mid").write_bytes(SHORT_SONG)
        (work / "runtime").mkdir(mode=0o700)
        packages = work / "package"
        packages.mkdir()
        shutil.copy(self.deb, packages)
        ran = run([pathlib.Path(__file__).with_name("throwaway_root.sh"), base, packages, work],
                  stdin=subprocess.DEVNULL)
        if ran.returncode == SKIPPED:
            self.skipTest(ran.stderr.strip())
        steps = sections(ran.stdout)
        self.assertEqual(ran.returncode, 0, ran.stdout[-3000:] + ran.stderr[-3000:])

        for step in ("update", "install", "version", "smfdump-version", "list", "play",
                     "runtime-folder", "smfdump", "completion", "files", "purge"):
            with self.subTest(step):
                self.assertIn(step, steps, ran.stdout[-3000:])
                self.assertEqual(steps[step][1], 0, "\n".join(steps[step][0]))
        self.assertEqual(steps["version"][0], [f"quillplay {VERSION}"])
        self.assertEqual(steps["smfdump-version"][0], [f"smfdump {VERSION}"])
        self.assertEqual(steps["list"][0], [
            "  Midi Through Port-0",
            "* Quillmarsh (virtual)",
            "* plays to Quillmarsh (virtual) (name begins with Quillmarsh)",
        ])
        log = (work / "quillmarsh.log").read_text().splitlines()
        self.assertEqual([line.split(" ", 1)[1] for line in log if not line.startswith("#")],
                         ["90 3c 40", "80 3c 00"])
        # Nothing is left: the destination's lock went with the process, the private bundle too.
        self.assertEqual(steps["runtime-folder"][0], [])
        self.assertEqual(steps["completion"][0], ["--version"])
        installed = set(steps["files"][0])
        for path in ("/usr/bin/quillplay", "/usr/bin/smfdump",
                     "/usr/lib/quillplay/Quillplay.app/Contents/MacOS/Quillplay",
                     "/usr/lib/quillplay/Quillplay.app/Contents/Resources/Resource.mid",
                     "/usr/lib/quillplay/Quillplay.app/Contents/Resources/qmain.nib",
                     "/usr/share/man/man1/quillplay.1.gz", "/usr/share/man/man1/smfdump.1.gz",
                     "/usr/share/bash-completion/completions/quillplay",
                     "/usr/share/bash-completion/completions/smfdump"):
            self.assertIn(path, installed)

        self.assertNotEqual(steps["gone"][1], 0, "dpkg still knows the package after the purge")
        before = set((work / "upper-before.txt").read_text().splitlines())
        after = (work / "upper-after.txt").read_text().splitlines()
        left = [entry for entry in after if entry not in before
                and not BOOKKEEPING.match(entry.split(" ", 1)[1])]
        left += [folder for folder in (work / "upper-dirs.txt").read_text().splitlines()
                 if not BOOKKEEPING.match(folder)]
        self.assertEqual(left, [], "left behind in the root after the purge")
        print(f"{len(after)} entries in the overlay after the purge, all the package manager's "
              f"own records; {len(installed)} paths were installed")


def main():
    """unittest's main, except that a run in which every test was skipped ends with CTest's skip
    status, saying why: a run that checked nothing never reads as passed."""
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if len(result.skipped) == result.testsRun:
        reasons = sorted({reason for _, reason in result.skipped}) or ["no test ran"]
        print(f"skipped: {'; '.join(reasons)}")
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
