#!/usr/bin/python3
"""Every corpus file is read by smfdump exactly as mido reads it, or refused as mido refuses it.

usage: corpus_conformance.py SMFDUMP CORPUS_DIR
"""

import difflib
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Files where mido and the player's rules part ways, and what the player does.
MIDO_REFUSES_BUT_WE_READ = {
    'test-running-status-sysex.mid':
        'mido lets a SysEx set running status; the player keeps the last channel status',
}

DIAGNOSTIC = re.compile(r'^quillplay: .+: .+ at offset 0x[0-9a-f]+\n$')


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def main(smfdump, corpus):
    failures = []
    for name in sorted(os.listdir(corpus)):
        if not name.endswith('.mid'):
            continue
        path = os.path.join(corpus, name)
        ours = run([smfdump, path])
        theirs = run([sys.executable, os.path.join(HERE, 'mido_dump.py'), path])
        if ours.returncode not in (0, 1) or theirs.returncode not in (0, 1):
            failures.append('%s: smfdump exited %d, mido_dump %d: %s' %
                            (name, ours.returncode, theirs.returncode, theirs.stderr))
        elif ours.returncode == 1:
            if not DIAGNOSTIC.match(ours.stderr) or ours.stdout:
                failures.append('%s: a refusal must be one diagnostic line: %r' % (name, ours.stderr))
            if theirs.returncode == 0:
                failures.append('%s: refused (%s) but mido reads it' % (name, ours.stderr.strip()))
        elif theirs.returncode == 1:
            if name not in MIDO_REFUSES_BUT_WE_READ:
                failures.append('%s: read, but mido refuses it: %s' % (name, theirs.stderr.strip()))
        elif ours.stdout != theirs.stdout:
            diff = difflib.unified_diff(theirs.stdout.splitlines(), ours.stdout.splitlines(),
                                        'mido', 'smfdump', lineterm='', n=2)
            failures.append('%s differs:\n%s' % (name, '\n'.join(list(diff)[:40])))
        print('%-50s %s' % (name, 'refused' if ours.returncode else 'read'))
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
