"""tools/install-deps.sh as root, through sudo and with neither, on a machine where every package
is missing: stand-ins for id, dpkg-query, sudo and apt-get record what would have been done."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "install-deps.sh"

# Each stand-in writes its command line, and the front-end setting it was run with, to the record.
STAND_IN = """#!/bin/bash
echo "$(basename "$0") DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$RECORD"
"""
SUDO = """#!/bin/bash
echo "sudo $*" >>"$RECORD"
[[ $1 == -n ]] && exit 0
env -i RECORD="$RECORD" PATH="$PATH" "$@"
"""


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dir)
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        for tool in ("bash", "grep", "env", "basename", "cat"):
            (self.bin / tool).symlink_to(shutil.which(tool))
        self.record = self.dir / "record"

    def stand_in(self, name, text=STAND_IN):
        path = self.bin / name
        path.write_text(text)
        path.chmod(0o755)

    def run_script(self, *arguments, uid=1000):
        self.stand_in("id", f"#!/bin/bash\necho {uid}\n")
        self.stand_in("dpkg-query", "#!/bin/bash\nexit 1\n")  # nothing is installed
        self.stand_in("apt-get")
        run = subprocess.run([self.bin / "bash", SCRIPT, *arguments], capture_output=True,
                             text=True, check=False, stdin=subprocess.DEVNULL,
                             env={"PATH": str(self.bin), "RECORD": str(self.record)})
        record = self.record.read_text().splitlines() if self.record.exists() else []
        return run, record

    def test_as_root_and_through_sudo_apt_get_runs_without_questions(self):
        for how in ("root", "sudo"):
            with self.subTest(how):
                self.record.unlink(missing_ok=True)
                if how == "sudo":
                    self.stand_in("sudo", SUDO)
                run, record = self.run_script(uid=0 if how == "root" else 1000)
                self.assertEqual(run.returncode, 0, run.stderr)
                apt = [line for line in record if line.startswith("apt-get")]
                self.assertEqual(len(apt), 2, record)
                for line in apt:
                    self.assertTrue(line.startswith("apt-get DEBIAN_FRONTEND=noninteractive "),
                                    line)
                self.assertIn(" clang ", apt[1] + " ")

    def test_without_root_or_sudo_one_line_says_what_to_run_as_root(self):
        run, record = self.run_script("--demo")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(record, [], "something was run")
        self.assertEqual(run.stdout, "")
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("neither root nor sudo", lines[0])
        self.assertIn("as root, run: apt-get install --no-install-recommends build-essential",
                      lines[0])

    def test_the_demo_installs_no_test_tools(self):
        _, record = self.run_script("--demo", uid=0)
        install = next(line for line in record if " install " in line).split()
        for package in ("cmake", "libasound2-dev", "libgtk-4-dev", "python3"):
            self.assertIn(package, install)
        for package in ("clang", "xvfb", "weston", "imagemagick", "at-spi2-core", "qemu-system-x86"):
            self.assertNotIn(package, install)


if __name__ == "__main__":
    unittest.main()
