#!/usr/bin/env bash
# Runs AFL++ campaigns on the fuzz targets (the SMF reader and the interface-description loader),
# longer than CI's libFuzzer minute: for each target, JOBS instances side by side (a main one without
# sanitizers and secondaries built with AddressSanitizer and UndefinedBehaviorSanitizer), seeded with
# tools/make-fuzz-seeds.sh and the format's dictionary, until the target's instances together have
# run EXECS inputs. Prints the figures, writes them to build/afl/campaign/figures.txt and exits
# non-zero on any finding (crash or hang), which is left in build/afl/campaign/TARGET/*/crashes|hangs.
# Then replays the campaign's corpus (build/afl/campaign/corpus/TARGET) with tools/fuzz-coverage.sh.
#   tools/run-afl.sh [EXECS] [JOBS]      defaults 10000000 and 2; JOBS per target
#   tools/run-afl.sh --only TARGET ...   one target
set -euo pipefail
cd "$(dirname "$0")/.."

only=""
if [[ ${1:-} == --only ]]; then
  only=$2
  shift 2
fi
execs=${1:-10000000}
jobs=${2:-2}
out=build/afl/campaign

if ! command -v afl-fuzz >/dev/null; then
  echo "run-afl: afl-fuzz is missing (tools/install-deps.sh --fuzz installs it)" >&2
  exit 1
fi
for preset in afl afl-asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target fuzzers >/dev/null
done

rm -rf "$out"
mkdir -p "$out"
tools/make-fuzz-seeds.sh "$out/seeds"

# The machine is shared: no core binding, no complaints about its frequency governor. Crashes are
# read from the instances' own folders, so where the kernel sends core dumps does not matter.
export AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1

# Sums one fuzzer_stats field over the instances of a target.
stat_sum() {
  local target=$1 field=$2
  cat "$out/$target"/*/fuzzer_stats 2>/dev/null |
    awk -v f="$field" '$1 == f { sum += $3 } END { print sum + 0 }'
}

declare -A pids
targets=()
while read -r name kind _; do
  [[ -n $only && $name != "$only" ]] && continue
  targets+=("$name")
  dict=tests/fuzz/$kind.dict
  for ((i = 0; i < jobs; i++)); do
    if ((i == 0)); then
      role=(-M main) exe=build/afl/tests/fuzz/$name
    else
      role=(-S "asan$i") exe=build/afl-asan/tests/fuzz/$name
    fi
    afl-fuzz "${role[@]}" -i "$out/seeds/$kind" -o "$out/$name" -x "$dict" -t 2000 -m none \
      -- "$exe" >"$out/$name-$i.log" 2>&1 &
    pids[$name]+="$! "
  done
done <build/afl/fuzzers.txt

start=$(date +%s)
running=("${targets[@]}")
while ((${#running[@]} > 0)); do
  sleep 10
  still=()
  for name in "${running[@]}"; do
    alive=0
    for pid in ${pids[$name]}; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    if ((alive == 0)); then
      echo "run-afl: every instance of $name ended early; see $out/$name-*.log" >&2
      continue
    fi
    if (($(stat_sum "$name" execs_done) >= execs)); then
      for pid in ${pids[$name]}; do
        kill -INT "$pid" 2>/dev/null || true
      done
      for pid in ${pids[$name]}; do
        wait "$pid" 2>/dev/null || true
      done
      echo "$name $(($(date +%s) - start))" >>"$out/took.txt"
    else
      still+=("$name")
    fi
  done
  running=("${still[@]+"${still[@]}"}")
done

found=0
: >"$out/figures.txt"
for name in "${targets[@]}"; do
  took=$(awk -v n="$name" '$1 == n { print $2 }' "$out/took.txt" 2>/dev/null)
  crashes=$(find "$out/$name"/*/crashes -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$out/$name"/*/hangs -type f -name 'id:*' 2>/dev/null | wc -l)
  paths=$(find "$out/$name"/*/queue -maxdepth 1 -type f -name 'id:*' 2>/dev/null | wc -l)
  line="$name: $(stat_sum "$name" execs_done) executions in ${took:-?} s by $jobs instances,"
  line+=" $paths inputs in the queues, $crashes crashes, $hangs hangs"
  echo "$line" | tee -a "$out/figures.txt"
  ((crashes + hangs > 0)) && found=1
  mkdir -p "$out/corpus/$name"
  # The instances number their inputs alike: named by content, each is kept once.
  while IFS= read -r -d '' input; do
    sum=$(sha1sum "$input")
    cp "$input" "$out/corpus/$name/${sum%% *}"
  done < <(find "$out/$name"/*/queue -maxdepth 1 -type f -name 'id:*' -print0)
done
date -u '+campaign ended %Y-%m-%d %H:%M UTC' | tee -a "$out/figures.txt"
tools/fuzz-coverage.sh "$out/corpus" "$out/coverage"
exit $found
