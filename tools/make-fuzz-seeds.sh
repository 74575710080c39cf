#!/usr/bin/env bash
# Gathers the fuzzers' seeds into OUT/smf and OUT/nib, one flat folder per kind: the seeds that
# tests/fuzz/make_seeds.py writes, the repository's MIDI files, the bundle's Resource.mid and
# qmain.nib (from BUILD when it has them) and, when present, the shared corpus beside the clone.
# Files are named by their content's hash, so that a file found twice is kept once.
#   tools/make-fuzz-seeds.sh OUT [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
build=${2:-build/default}

rm -rf "$out"
mkdir -p "$out/generated" "$out/smf" "$out/nib"
qmain=resources/qmain.nib
[[ -f $build/Quillplay.app/Contents/Resources/qmain.nib ]] &&
  qmain=$build/Quillplay.app/Contents/Resources/qmain.nib
resource=resources/Resource.mid
[[ -f $build/Quillplay.app/Contents/Resources/Resource.mid ]] &&
  resource=$build/Quillplay.app/Contents/Resources/Resource.mid
python3 tests/fuzz/make_seeds.py "$out/generated" "$qmain"

add() {
  local kind=$1 file=$2 sum
  sum=$(sha1sum "$file")
  cp "$file" "$out/$kind/${sum%% *}"
}

smf_sources=("$out/generated/smf" tests/corpus/test-midi-files)
[[ -d ../shared/corpus ]] && smf_sources+=(../shared/corpus)
while IFS= read -r -d '' file; do
  add smf "$file"
done < <(find "${smf_sources[@]}" -type f \( -name '*.mid' -o -name '*.rmi' -o -name '*.kar' \) \
  -print0)
add smf "$resource"
while IFS= read -r -d '' file; do
  add nib "$file"
done < <(find "$out/generated/nib" -type f -print0)
add nib "$qmain"
rm -rf "$out/generated"
