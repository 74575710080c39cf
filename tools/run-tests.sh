#!/usr/bin/env bash
# Builds and runs every test: the default and asan presets (unit and end-to-end), then once each,
# where qemu is installed, the real ALSA sequencer in a virtual machine (asan) and a USB MIDI
# instrument in that machine (default), the desktop window and the Debian package, then each
# fuzzer for a while. It stops at the first phase that fails (exit status 1) and ends, however it
# ends, with every phase, how it went (passed, failed, skipped and why, or not reached) and how
# long it took.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
results=$(mktemp -d)
summary=()
failed=""

print_summary() {
  echo
  echo "Phases:"
  local line
  for line in "${summary[@]}"; do
    echo "  $line"
  done
  phase_started=0
  echo "All phases: $(took)"
  rm -rf "$results"
}
trap print_summary EXIT

# begin_phase NAME: false, and NAME recorded as not reached, when a phase before it failed.
begin_phase() {
  if [[ -n $failed ]]; then
    summary+=("$1: not reached")
    return 1
  fi
  echo "=== $1"
  phase_started=$SECONDS
}

# took: how long the phase begun last has taken, as the summary gives it.
took() {
  local seconds=$((SECONDS - phase_started))
  if ((seconds >= 60)); then
    echo "$((seconds / 60)) min $((seconds % 60)) s"
  else
    echo "$seconds s"
  fi
}

# phase NAME COMMAND...: runs it unless a phase before it failed.
phase() {
  local name=$1
  shift
  begin_phase "$name" || return 0
  if "$@"; then
    summary+=("$name: passed ($(took))")
  else
    summary+=("$name: failed ($(took))")
    failed=$name
  fi
}

# ctest_phase NAME CTEST_ARGUMENTS...: as phase, saying which tests failed or were skipped and why.
ctest_phase() {
  local name=$1
  shift
  begin_phase "$name" || return 0
  local junit=$results/${#summary[@]}.xml status=0 outcome
  ctest "$@" --output-junit "$junit" || status=$?
  if [[ -f $junit ]]; then
    outcome=$(python3 tools/ctest-outcome.py "$junit")
    [[ $outcome == failed* ]] && status=1
  else
    outcome="failed: ctest ended with status $status before running the tests"
  fi
  [[ $status -ne 0 && $outcome != failed* ]] && outcome="failed (ctest status $status): $outcome"
  summary+=("$name: $outcome ($(took))")
  [[ $status -eq 0 ]] || failed=$name
}

phase "install the packages" tools/install-deps.sh --all
for preset in default asan; do
  phase "$preset: configure" cmake --preset "$preset"
  phase "$preset: build" cmake --build --preset "$preset" -j "$jobs"
  # The package's tests run once, below. Most of these tests wait on songs played in real time
  # (a fifth of two cores busy at -j 2), so they run four to a core. Four to a core on a shared
  # machine now and then makes a real-time check miss by a stall of the whole machine, so a test
  # that fails gets one more try; one that fails twice fails the phase.
  ctest_phase "$preset: unit and end-to-end tests" --preset "$preset" -j "$((jobs * 4))" \
    -LE 'alsa-vm|usb-vm|desktop|package' --repeat until-pass:2
done
# The real sequencer, once, from the asan preset: the only road through our ALSA code under the
# sanitizers; the default build's road to the sequencer is the USB instrument's, below. The
# emulated machine is timed against the host's clock, so it runs alone; a rate measured during a
# stall of the emulation gets one more try.
ctest_phase "asan: the ALSA sequencer in a virtual machine" --preset asan -L alsa-vm \
  --repeat until-pass:2
# The USB instrument tests the kernel's path, not a build's: once, from the default preset.
ctest_phase "a USB MIDI instrument in the virtual machine" --preset default -L usb-vm \
  --repeat until-pass:2
# Real windows, each test on an Xvfb server of its own: once, on the default preset. Each test
# starts many processes (servers, buses, the program, xdotool at every look), and more than four
# of them starting at once load one another's libraries so slowly that a window comes up after
# the song it shows has ended: four at a time, and one more try for a test that fails.
ctest_phase "the desktop window" --preset default -j "$((jobs < 4 ? jobs : 4))" -L desktop \
  --repeat until-pass:2

# The Debian package, once: built, checked by lintian, installed into a throwaway root and purged.
QUILLPLAY_PACKAGE_TEST=1 ctest_phase "the Debian package" --preset default -L package

phase "fuzzers" tools/run-fuzzers.sh "${QUILLPLAY_FUZZ_SECONDS:-60}"

[[ -z $failed ]]
