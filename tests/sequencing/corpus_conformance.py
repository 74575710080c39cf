#!/usr/bin/python3
"""Every corpus file is read by smfdump exactly as mido reads it, or refused as mido refuses it.

usage: corpus_conformance.py SMFDUMP CORPUS_DIR
"""

import difflib
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Files where mido and the player's rules part ways, and what the player does.
MIDO_REFUSES_BUT_WE_READ = {
    'test-running-status-sysex.mid':
        'mido lets a SysEx set running status; the player keeps the last channel status',
}

DIAGNOSTIC = re.compile(r'^smfdump: .+: .+ at offset 0x[0-9a-f]+\n$')


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def derived_files(corpus, directory):
    """Corpus files in forms the corpus lacks: wrapped in RIFF (RMID), and with an SMPTE division
    (25 frames of 40 ticks, and 29.97 frames of 80 ticks)."""
    made = []
    for name in ('test-karaoke-kar.mid', 'test-multichannel-chords-3.mid', 'test-2-tracks-type-2.mid'):
        with open(os.path.join(corpus, name), 'rb') as f:
            data = f.read()
        data_chunk = b'data' + struct.pack('<I', len(data)) + data + b'\0' * (len(data) & 1)
        info = b'INFO' + struct.pack('<I', 3) + b'abc\0'
        riff = b'RIFF' + struct.pack('<I', 4 + len(info) + len(data_chunk)) + b'RMID' + info + data_chunk
        for suffix, content in (('rmid', riff),
                                ('smpte25', data[:12] + b'\xe7\x28' + data[14:]),
                                ('smpte29', data[:12] + b'\xe3\x50' + data[14:])):
            path = os.path.join(directory, '%s.%s.mid' % (name[:-4], suffix))
            with open(path, 'wb') as f:
                f.write(content)
            made.append(path)
    return made


def main(smfdump, corpus):
    # Without mido every file would look refused by it: say what is missing instead.
    if run([sys.executable, '-c', 'import mido']).returncode != 0:
        print(f'FAIL {sys.executable} cannot import mido: install python3-mido '
              '(tools/install-deps.sh does)')
        return 1
    failures = []
    scratch = tempfile.TemporaryDirectory()
    paths = [os.path.join(corpus, name) for name in sorted(os.listdir(corpus)) if name.endswith('.mid')]
    for path in paths + derived_files(corpus, scratch.name):
        name = os.path.basename(path)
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
