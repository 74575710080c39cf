#!/usr/bin/env bash
# Replays a fuzzing corpus through the fuzz targets built with source coverage (the fuzz-coverage
# preset) and reports, with llvm-cov, the lines and branches of the SMF reader and the
# interface-description loader that it reaches. CORPUS holds one folder per target (as
# tools/run-afl.sh leaves in build/afl/campaign/corpus); the fuzzers' seeds are replayed with it.
# Writes OUT/TARGET.txt (the summary) and OUT/TARGET-branches.txt (each branch never taken).
#   tools/fuzz-coverage.sh [CORPUS] [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-build/afl/campaign/corpus}
out=${2:-build/fuzz-coverage/report}
build=build/fuzz-coverage

cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage --target fuzzers >/dev/null
rm -rf "$out"
mkdir -p "$out"
tools/make-fuzz-seeds.sh "$out/seeds"

# The files each target's report covers.
declare -A sources=(
  [fuzz_smf_reader]="platform/sequencing/smf_reader.cpp platform/sequencing/byte_cursor.h"
  [fuzz_nib_loader]="platform/ui/nib/nib_loader.cpp platform/ui/nib/json.cpp"
)
while read -r name kind exe; do
  inputs=("$out/seeds/$kind")
  [[ -d $corpus/$name ]] && inputs+=("$corpus/$name")
  # -runs=0 runs each input once and stops; the refusals' diagnostics are not wanted.
  LLVM_PROFILE_FILE="$out/$name.profraw" "$exe" -runs=0 -close_fd_mask=3 "${inputs[@]}" \
    >"$out/$name.log" 2>&1
  llvm-profdata merge -sparse "$out/$name.profraw" -o "$out/$name.profdata"
  read -r -a files <<<"${sources[$name]}"
  llvm-cov report "$exe" -instr-profile="$out/$name.profdata" -show-region-summary=false \
    -show-instantiation-summary=false "${files[@]}" | tee "$out/$name.txt"
  # One line per branch never taken: "file:line: condition true|false never".
  llvm-cov export "$exe" -instr-profile="$out/$name.profdata" -format=text "${files[@]}" |
    python3 -c '
import json, os, sys
for unit in json.load(sys.stdin)["data"]:
    for f in unit["files"]:
        name = os.path.relpath(f["filename"])
        for line, col, _, _, true_count, false_count, *_ in f["branches"]:
            for taken, side in ((true_count, "true"), (false_count, "false")):
                if taken == 0:
                    print(f"{name}:{line}:{col}: {side} never")
' | sort -t: -k1,1 -k2,2n -u >"$out/$name-branches.txt"
  echo "$name: $(wc -l <"$out/$name-branches.txt") branch sides never taken (see $out/$name-branches.txt)"
done <"$build/fuzzers.txt"
