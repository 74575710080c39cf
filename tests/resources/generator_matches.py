"""Fails unless the generator writes exactly the committed Resource.mid."""

import pathlib
import subprocess
import sys
import tempfile


def main():
    generator, committed = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        fresh = pathlib.Path(scratch) / "Resource.mid"
        subprocess.run([sys.executable, generator, str(fresh)], check=True)
        written, kept = fresh.read_bytes(), committed.read_bytes()
    if written == kept:
        print(f"{committed}: {len(kept)} bytes, as the generator writes them")
        return 0
    offset = next((i for i, (a, b) in enumerate(zip(written, kept)) if a != b),
                  min(len(written), len(kept)))
    print(f"{committed} differs from what {generator} writes: first at offset {offset:#x} "
          f"({len(kept)} bytes committed, {len(written)} written); run the generator and commit "
          "its output", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
