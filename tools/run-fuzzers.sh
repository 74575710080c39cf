#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs each for SECONDS (default 60), all at once,
# seeded with the repository's MIDI files, generated seeds, the shipped resources and, when present,
# the shared corpus beside the clone. Exits non-zero on any finding (crash, sanitizer report, leak,
# timeout, out of memory); the reproducer is left in build/fuzz/findings/.
#   tools/run-fuzzers.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
out=$build/fuzz-run

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
if [[ ! -s $build/fuzzers.txt ]]; then
  echo "run-fuzzers: no fuzz target is built (their libraries are missing)" >&2
  exit 1
fi

rm -rf "$out/logs"
mkdir -p "$out/logs" "$build/findings"
tools/make-fuzz-seeds.sh "$out/seeds" "$build"
smf_seeds=("$out/seeds/smf")
nib_seeds=("$out/seeds/nib")

pids=()
names=()
while read -r name kind exe; do
  if [[ $kind == smf ]]; then
    seeds=("${smf_seeds[@]}") dict=tests/fuzz/smf.dict
  else
    seeds=("${nib_seeds[@]}") dict=tests/fuzz/nib.dict
  fi
  mkdir -p "$out/corpus/$name"
  # -close_fd_mask=2 silences the refusals' diagnostics; sanitizer reports still reach the log.
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=2 -dict="$dict" -artifact_prefix="$build/findings/$name-" \
    "$out/corpus/$name" "${seeds[@]}" >"$out/logs/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done <"$build/fuzzers.txt"

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log=$out/logs/$name.log
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [[ $status -eq 0 ]]; then
    echo "fuzz $name: ${runs:-?} executions in ${took:-?} s, no finding"
  else
    failed=1
    echo "fuzz $name: FINDING (exit $status) after ${runs:-?} executions; log $log" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|timeout|out-of-memory' "$log" | head -20 >&2
  fi
done
exit $failed
