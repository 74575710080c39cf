#!/usr/bin/env python3
"""ctest-outcome.py JUNIT: one line saying how a ctest run went, from its --output-junit file.

    passed (12 tests)
    passed (12 tests; 2 skipped: alsa_vm.app: qemu is not installed, ...)
    skipped: qemu-system-x86_64 is not installed
    failed: e2e.Installed, alsa_vm.app

Exit status 0 passed, 1 failed, 77 skipped (every test), 2 no test ran at all.
"""

import sys
import xml.etree.ElementTree as ElementTree


def reason(case):
    """The test's own 'skipped: WHY' line, else what CTest says of the skip."""
    output = case.findtext("system-out") or ""
    lines = [line.strip() for line in output.splitlines()]
    said = [line[len("skipped:"):].strip() for line in lines if line.lower().startswith("skipped:")]
    if said:
        return said[-1]
    skipped = case.find("skipped")
    return skipped.get("message", "") if skipped is not None else ""


def outcome(path):
    cases = ElementTree.parse(path).getroot().iter("testcase")
    passed, skipped, failed = [], [], []
    for case in cases:
        status = case.get("status")
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            skipped.append(f"{case.get('name')}: {reason(case)}".rstrip(": "))
        elif status == "run" and case.find("failure") is None:
            passed.append(case.get("name"))
        else:
            failed.append(case.get("name"))
    if failed:
        return f"failed: {', '.join(failed)}", 1
    if not passed and not skipped:
        return "failed: no test ran", 2
    if not passed:
        reasons = sorted({entry.split(": ", 1)[-1] for entry in skipped})
        return f"skipped: {'; '.join(reasons)}", 77
    count = f"{len(passed) + len(skipped)} tests"
    if skipped:
        return f"passed ({count}; {len(skipped)} skipped: {'; '.join(skipped)})", 0
    return f"passed ({count})", 0


if __name__ == "__main__":
    line, status = outcome(sys.argv[1])
    print(line)
    sys.exit(status)
