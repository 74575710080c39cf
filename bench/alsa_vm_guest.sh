# Benchmark scenarios inside the test machine, beside the ALSA tests' own (sourced first, for
# start_receiver, stop_receiver, run and seq_address). Ours (alsa_vm_player, through the platform)
# and alsa-utils' aplaymidi play the same file to the same receiving client, one after the other.
. /qp-scenarios.sh

BENCH=/opt/qp/bench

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
  if [ "$program" = ours ]; then
    run program 120 alsa_vm_player "$file" "$port"
  else
    run program 120 aplaymidi -p "$address" "$file"
  fi
  stop_receiver
}

scenario_bench_ours_sysex_seq() { bench_one ours seq sysex-heavy.mid; }
scenario_bench_aplaymidi_sysex_seq() { bench_one aplaymidi seq sysex-heavy.mid; }
scenario_bench_ours_sysex_virmidi() { bench_one ours virmidi sysex-heavy.mid; }
scenario_bench_aplaymidi_sysex_virmidi() { bench_one aplaymidi virmidi sysex-heavy.mid; }
scenario_bench_ours_notes_seq() { bench_one ours seq notes.mid; }
scenario_bench_aplaymidi_notes_seq() { bench_one aplaymidi seq notes.mid; }
