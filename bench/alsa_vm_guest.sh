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

# bench_usb PROGRAM FILE: the same to the USB instrument (the usb machine's gadget, read at 60000 B/s
# from its 4 KiB buffer every 2 ms), its reads kept as the received log.
bench_usb() {
  program=$1 file=$BENCH/$2
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  if [ "$program" = ours ]; then
    run program 120 alsa_vm_player "$file" "$USB_PORT"
  else
    run program 120 aplaymidi -p "$(seq_address "$USB_PORT")" "$file"
  fi
  stop_instrument qm1
  cp "$OUT/qm1.log" "$OUT/received.log"
}

scenario_bench_ours_notes_usb() { bench_usb ours notes.mid; }
scenario_bench_aplaymidi_notes_usb() { bench_usb aplaymidi notes.mid; }
