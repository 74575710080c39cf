# Benchmark scenarios inside the test machine, beside the ALSA tests' own (sourced first, for
# start_receiver, stop_receiver, run and seq_address). Every player plays the same file to the same
# receiving client, one after the other; ours is alsa_vm_player (through the platform), or the
# bundle where a terminal is needed. A player still running at its time limit is killed (137).
. /qp-scenarios.sh

BENCH=/opt/qp/bench
PEER_LIMIT=90

# bench_one PROGRAM seq|virmidi FILE
bench_one() {
  program=$1 path=$2 file=$BENCH/$3
  if [ "$path" = seq ]; then
    start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
    port="$PORT_NAME" address="$RECEIVER_ADDRESS"
  else
    start_receiver raw /dev/snd/midiC0D0 "$OUT/received.log" || return 1
    port="VirMIDI 0-0" address=$(virmidi_port)
  fi
  case $program in
    ours) run program $PEER_LIMIT alsa_vm_player "$file" "$port" ;;
    aplaymidi | aplaymidi_again) run program $PEER_LIMIT aplaymidi -p "$address" "$file" ;;
    pmidi) run program $PEER_LIMIT pmidi -p "$address" "$file" ;;
    drumstick) run program $PEER_LIMIT drumstick-playsmf -p "$address" "$file" ;;
    smfplay) HOME=/tmp run program $PEER_LIMIT smfplay -d "$address" "$file" ;;
  esac
  stop_receiver
}

# bench_ctrl_c PROGRAM: the held notes, Ctrl-C typed on the player's terminal three seconds in.
bench_ctrl_c() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  ctrl_c="3:$(printf '\003')"
  case $1 in
    ours) QUILLPLAY_MIDI_BACKEND=alsa TERM=xterm run program 30 alsa_vm_pty "$ctrl_c" -- \
      /opt/held/Quillplay.app/Contents/MacOS/Quillplay ;;
    aplaymidi) run program 30 alsa_vm_pty "$ctrl_c" -- aplaymidi -p "$RECEIVER_ADDRESS" \
      "$BENCH/held.mid" ;;
    pmidi) run program 30 alsa_vm_pty "$ctrl_c" -- pmidi -p "$RECEIVER_ADDRESS" "$BENCH/held.mid" ;;
    drumstick) run program 30 alsa_vm_pty "$ctrl_c" -- drumstick-playsmf -p "$RECEIVER_ADDRESS" \
      "$BENCH/held.mid" ;;
    smfplay) HOME=/tmp run program 30 alsa_vm_pty "$ctrl_c" -- smfplay -d "$RECEIVER_ADDRESS" \
      "$BENCH/held.mid" ;;
  esac
  stop_receiver
}

for program in ours aplaymidi pmidi drumstick smfplay; do
  for file in sysex-heavy notes notes-humanized resource usb burst; do
    name=$(echo "$file" | tr - _)
    eval "scenario_bench_${program}_${name}_seq() { bench_one $program seq $file.mid; }"
  done
  eval "scenario_bench_${program}_ctrl_c_seq() { bench_ctrl_c $program; }"
done
# aplaymidi a second time on the notes: how far one player's spread moves between two plays.
scenario_bench_aplaymidi_again_notes_seq() { bench_one aplaymidi_again seq notes.mid; }
scenario_bench_aplaymidi_again_notes_humanized_seq() {
  bench_one aplaymidi_again seq notes-humanized.mid
}
scenario_bench_ours_sysex_heavy_virmidi() { bench_one ours virmidi sysex-heavy.mid; }
scenario_bench_aplaymidi_sysex_heavy_virmidi() { bench_one aplaymidi virmidi sysex-heavy.mid; }
scenario_bench_ours_again_notes_seq() { export LD_BIND_NOW=1; bench_one ours seq notes.mid; unset LD_BIND_NOW; }
scenario_bench_ours_aligned_notes_seq() { bench_one ours seq notes.mid; }
scenario_bench_ours_third_notes_seq() { export LD_BIND_NOW=1; bench_one ours seq notes.mid; unset LD_BIND_NOW; }
