#!/usr/bin/env bash
# Builds and runs every test: the default and asan presets (unit, end-to-end and, where qemu is
# installed, the real ALSA sequencer in a virtual machine), a USB MIDI instrument in that machine,
# the Debian package once, then each fuzzer for a while.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --all

jobs=$(nproc)
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" -LE 'alsa-vm|usb-vm|desktop'
  # The emulated machine is timed against the host's clock, so it runs alone; a rate measured
  # during a stall of the emulation gets one more try.
  ctest --preset "$preset" -L alsa-vm --repeat until-pass:2
done
# The USB instrument tests the kernel's path, not a build's: once, from the default preset.
ctest --preset default -L usb-vm --repeat until-pass:2
# Real windows, each test on an Xvfb server of its own: once, on the default preset.
ctest --preset default -j "$jobs" -L desktop

# The Debian package, once: built, checked by lintian, installed into a throwaway root and purged.
QUILLPLAY_PACKAGE_TEST=1 ctest --preset default -L package

tools/run-fuzzers.sh "${QUILLPLAY_FUZZ_SECONDS:-60}"
