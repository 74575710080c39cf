"""Hostile and damaged files through smfdump, which reads them with the player's own reader."""

import concurrent.futures
import os
import pathlib
import tempfile
import unittest

import cuts
import harness
from smfwrite import smf, tempo, track

KIB = 1024
SIZE_CAP = 256 * KIB * KIB


def resource_files():
    """The corpus and the bundle's own file."""
    files = harness.corpus_files()
    resource = harness.BUNDLE / "Contents" / "Resources" / "Resource.mid"
    if resource.is_file():
        files.append(resource)
    return files


class TruncatedFiles(harness.TestCase):
    """A file cut short before its last declared track ends is refused with one diagnostic and
    nothing printed; cut anywhere after, it reads exactly as whole. Never a crash or a hang."""

    def test_every_file_cut_at_chunk_boundaries_and_inside(self):
        files = resource_files()
        self.assertGreater(len(files), 1, "no corpus found")
        with tempfile.TemporaryDirectory() as tmp, \
                concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            jobs = []
            for path in files:
                data = path.read_bytes()
                whole = pool.submit(harness.smfdump, path)
                offsets, end = cuts.layout(data)
                for offset in offsets:
                    cut = pathlib.Path(tmp) / f"{path.stem}@{offset}.mid"
                    cut.write_bytes(data[:offset])
                    jobs.append((path, offset, end, whole, pool.submit(harness.smfdump, cut)))
            outcomes = {"read whole": 0, "refused": 0}
            for path, offset, end, whole, job in jobs:
                what = f"{path.name} cut at {offset} of {path.stat().st_size}"
                with self.subTest(what):
                    result, whole_result = job.result(), whole.result()
                    if end is not None and offset >= end:
                        self.assertEqual((result.returncode, result.stdout),
                                         (whole_result.returncode, whole_result.stdout), what)
                    elif end is not None or whole_result.returncode != 0:
                        self.assertRefused(result, what)
                    else:  # a layout this test does not read (RIFF): only no crash, no hang
                        self.assertIn(result.returncode, (0, 1), what)
                    outcomes["read whole" if result.returncode == 0 else "refused"] += 1
            print(f"{len(files)} files, {len(jobs)} cuts: {outcomes}")


class SizeCap(harness.TestCase):
    """A file over the cap is refused before it is read: a valid song followed by a hole, so that
    only the size is wrong, and the reader's peak memory stays far below the file's size."""

    def test_file_over_cap_is_refused_without_reading_it(self):
        song = smf(0, 96, [track([(0, tempo(500000)), (0, b"\x90\x3c\x40"), (96, b"\x80\x3c\x00")])])
        with tempfile.TemporaryDirectory() as tmp:
            for size, refused in ((KIB * KIB, False), (SIZE_CAP + 1, True), (4 * SIZE_CAP, True)):
                path = pathlib.Path(tmp) / f"song-{size}.mid"
                with open(path, "wb") as f:
                    f.write(song)
                    f.truncate(size)  # sparse: takes no disk space
                with self.subTest(size=size):
                    result = harness.run([harness.SMFDUMP, "--summary", str(path)])
                    if refused:
                        self.assertRefused(result, f"{size} bytes")
                        self.assertLess(result.rusage.ru_maxrss * KIB, SIZE_CAP // 4,
                                        "the file was read into memory")
                    else:
                        self.assertEqual(result.returncode, 0, result)


if __name__ == "__main__":
    unittest.main()
