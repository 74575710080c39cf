#!/usr/bin/env bash
# Runs every benchmark once, in one run, and rewrites the tables of bench/README.md.
#   bench/run-all.sh            everything (about 50 minutes: two boots of the emulated machine
#                               with every player, three more of each for the notes' spread, and
#                               the earlier build beside this one)
# A benchmark that fails is reported and the others still run; its table says it was not run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --all
cmake --preset default >/dev/null
cmake --build --preset default

results=build/default/bench/results
rm -rf "$results"
failed=()
for bench in read pacing timing startup cpu desktop alsa_vm usb players; do
  echo "== bench/$bench.py"
  bench/"$bench".py || failed+=("$bench")
done
# A note spread in one boot proves little: each again, alone, in three boots.
for bench in alsa_vm usb; do
  echo "== bench/$bench.py --spread-boots 3"
  bench/"$bench".py --spread-boots 3 || failed+=("$bench --spread-boots")
done
bench/report.py || true
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
