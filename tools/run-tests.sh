#!/usr/bin/env bash
# Builds and runs every test: the default and asan presets (unit, end-to-end and, where qemu is
# installed, the real ALSA sequencer in a virtual machine), then each fuzzer for a while.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --all

jobs=$(nproc)
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [[ -f tools/run-fuzzers.sh ]]; then
  tools/run-fuzzers.sh "${QUILLPLAY_FUZZ_SECONDS:-60}"
fi
