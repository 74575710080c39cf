#!/usr/bin/env bash
# Builds Quillplay, plays its Resource.mid to a virtual destination "Quillmarsh (virtual)" (in this
# terminal, if there is one, so that the window shows), then tells what that destination received.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --demo
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build=$PWD/build/default
log=$build/demo/quillmarsh-virtual.log
mkdir -p "$build/demo"
rm -f "$log"

echo "Playing $build/Quillplay.app/Contents/Resources/Resource.mid to \"Quillmarsh (virtual)\"" \
  "(keys: s stops the progress display, q quits)"
status=0
QUILLPLAY_MIDI_BACKEND=virtual \
  QUILLPLAY_VIRTUAL_DESTINATIONS="Quillmarsh (virtual)=$log" \
  "$build/Quillplay.app/Contents/MacOS/Quillplay" || status=$?

echo
if [[ $status -ne 0 ]]; then
  echo "Quillplay ended with exit status $status (see DIAGNOSTICS in man -l tools/quillplay/quillplay.1)."
fi
if [[ -f "$log" ]]; then
  python3 tools/summarize-log.py "$log"
else
  echo "\"Quillmarsh (virtual)\" received nothing."
fi
exit "$status"
