"""tools/ctest-outcome.py: the line tools/run-tests.sh prints for each ctest phase, from ctest's
JUnit file, so that a phase that checked nothing never reads as passed."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "ctest-outcome.py"

PASSED = '<testcase name="{}" status="run"><system-out>ok</system-out></testcase>'
FAILED = ('<testcase name="{}" status="fail"><failure message="Failed"/>'
          '<system-out>skipped: not this</system-out></testcase>')
SKIPPED_SAYING = ('<testcase name="{}" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>'
                  '<system-out>kernel 6.1\nskipped: qemu is not installed\n</system-out></testcase>')
SKIPPED_SILENT = '<testcase name="{}" status="notrun"><skipped message="Disabled"/></testcase>'


def junit(*cases):
    return f'<?xml version="1.0"?><testsuite tests="{len(cases)}">{"".join(cases)}</testsuite>'


class Outcome(unittest.TestCase):
    def outcome(self, xml):
        with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as file:
            file.write(xml)
        self.addCleanup(os.unlink, file.name)
        run = subprocess.run([sys.executable, SCRIPT, file.name], capture_output=True, text=True,
                             check=False)
        return run.stdout.strip(), run.returncode

    def test_each_outcome(self):
        cases = [
            ("all passed", junit(PASSED.format("a"), PASSED.format("b")), "passed (2 tests)", 0),
            ("some skipped, with why",
             junit(PASSED.format("a"), SKIPPED_SAYING.format("vm"), SKIPPED_SILENT.format("x")),
             "passed (3 tests; 2 skipped: vm: qemu is not installed; x: Disabled)", 0),
            ("every one skipped",
             junit(SKIPPED_SAYING.format("vm.a"), SKIPPED_SAYING.format("vm.b")),
             "skipped: qemu is not installed", 77),
            ("a failure among the rest",
             junit(PASSED.format("a"), FAILED.format("e2e.Installed"), SKIPPED_SAYING.format("v")),
             "failed: e2e.Installed", 1),
            ("nothing ran", junit(), "failed: no test ran", 2),
        ]
        for what, xml, line, status in cases:
            with self.subTest(what):
                self.assertEqual(self.outcome(xml), (line, status))


if __name__ == "__main__":
    unittest.main()
