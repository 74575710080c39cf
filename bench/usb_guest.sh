# Benchmark scenarios inside the USB tests' machine, beside theirs (guest/usb.sh, sourced first):
# every player on the same instrument, one after the other. Each play has a time limit; a player
# still running at it is killed (status 137) and its row says so.
PEER_LIMIT=90

# peer_play NAME PROGRAM FILE: one of the peers plays FILE to the instrument, as NAME.
peer_play() {
  address=$(seq_address "$USB_PORT")
  case $2 in
    aplaymidi | aplaymidi_again) run "$1" $PEER_LIMIT aplaymidi -p "$address" "$3" ;;
    pmidi) run "$1" $PEER_LIMIT pmidi -p "$address" "$3" ;;
    drumstick) run "$1" $PEER_LIMIT drumstick-playsmf -p "$address" "$3" ;;
    smfplay) HOME=/tmp run "$1" $PEER_LIMIT smfplay -d "$address" "$3" ;;
    amidi) run "$1" $PEER_LIMIT amidi -p "hw:$(usb_card),0,0" -s "$3" ;;
    player) run "$1" $PEER_LIMIT alsa_vm_player "$3" "$USB_PORT" ;;
  esac
}

# The host's card number of the instrument ("Quillmarsh" in /proc/asound/cards).
usb_card() { awk '/Quillmarsh/ { print $1; exit }' /proc/asound/cards; }

# bench_usb PROGRAM FILE: PROGRAM (app, or a peer) plays /opt/qp/data/FILE.mid (a .syx for amidi).
bench_usb() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  if [ "$1" = app ]; then
    run_app_usb app "$2"
  elif [ "$1" = amidi ]; then
    peer_play program amidi "$DATA/$2.syx"
  else
    peer_play program "$1" "$DATA/$2.mid"
  fi
  stop_instrument qm1
}

# bench_usb_ctrl_c PROGRAM: PROGRAM plays the held-notes file on a terminal of its own and is sent
# Ctrl-C (the terminal's interrupt character, as a person types it) three seconds in.
bench_usb_ctrl_c() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  ctrl_c="3:$(printf '\003')"
  address=$(seq_address "$USB_PORT")
  case $1 in
    app) run program 30 env -u QUILLPLAY_MIDI_BACKEND TERM=xterm alsa_vm_pty "$ctrl_c" -- \
      /opt/held/Quillplay.app/Contents/MacOS/Quillplay ;;
    aplaymidi) run program 30 alsa_vm_pty "$ctrl_c" -- aplaymidi -p "$address" "$DATA/held.mid" ;;
    pmidi) run program 30 alsa_vm_pty "$ctrl_c" -- pmidi -p "$address" "$DATA/held.mid" ;;
    drumstick) run program 30 alsa_vm_pty "$ctrl_c" -- drumstick-playsmf -p "$address" \
      "$DATA/held.mid" ;;
    smfplay) HOME=/tmp run program 30 alsa_vm_pty "$ctrl_c" -- smfplay -d "$address" \
      "$DATA/held.mid" ;;
  esac
  stop_instrument qm1
}

for program in app aplaymidi pmidi drumstick smfplay; do
  for file in usb burst resource notes notes_humanized; do
    eval "scenario_usb_bench_${program}_$file() { bench_usb $program $(echo $file | tr _ -); }"
  done
  eval "scenario_usb_bench_${program}_ctrl_c() { bench_usb_ctrl_c $program; }"
done
# The platform's player alone, without the bundle's front-end: what of ours the notes' spread is.
# aplaymidi a second time: how far one player's spread moves between two plays.
for file in notes notes_humanized; do
  eval "scenario_usb_bench_player_$file() { bench_usb player $(echo $file | tr _ -); }"
  eval "scenario_usb_bench_aplaymidi_again_$file() { bench_usb aplaymidi_again $(echo $file | tr _ -); }"
done
scenario_usb_bench_amidi_syx() { bench_usb amidi usb; }
# Ours the same .syx, through the installed command as a user starts it.
scenario_usb_bench_app_syx() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  run app 30 env -u QUILLPLAY_MIDI_BACKEND quillplay "$DATA/usb.syx" </dev/null
  stop_instrument qm1
}
