# Scenarios run inside the test machine, one function each. Each writes what the host checks into
# $OUT: receiver logs (virtual log format), programs' output and exit statuses, timings.
# The host names the scenarios to run; these functions only gather, the host judges.

DATA=/opt/qp/data
PORT_NAME="Quillmarsh Port 1"

uptime_now() { cut -d' ' -f1 /proc/uptime; }

# start_receiver seq|raw PORT_OR_DEVICE LOG [QUIT_AFTER]: returns once it listens.
start_receiver() {
  alsa_vm_receiver "$@" >"$OUT/receiver.out" 2>"$OUT/receiver.err" &
  RECEIVER_PID=$!
  tries=0
  until grep -q '^ready' "$OUT/receiver.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 $RECEIVER_PID 2>/dev/null; then
      echo "receiver did not start"
      return 1
    fi
    usleep 50000
  done
  RECEIVER_ADDRESS=$(sed -n 's/^ready //p' "$OUT/receiver.out")
}

# Ends the receiver once every sender has ended, and records its exit status. A sender's bytes
# are in the receiver's input by the time it has ended (the kernel drops what an ended client
# left queued), and the receiver reads them all before it ends.
stop_receiver() {
  kill -TERM $RECEIVER_PID 2>/dev/null
  wait $RECEIVER_PID
  echo "$?" >"$OUT/receiver.status"
}

# run NAME TIMEOUT COMMAND...: runs it with a time limit, recording start, end and exit status.
# At the limit it is killed (status 137): a program that hangs and then quits cleanly on SIGTERM
# must not read as success.
run() {
  name=$1 limit=$2
  shift 2
  uptime_now >"$OUT/$name.start"
  timeout -s KILL "$limit" "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"
  echo "$?" >"$OUT/$name.status"
  uptime_now >"$OUT/$name.end"
}

# The sequencer client:port of the first port named $1 (aplaymidi -l: "%3d:%-3d  %-32.32s %s").
seq_address() {
  aplaymidi -l | tee "$OUT/aplaymidi-l.out" | awk -v name="$1" 'substr($0, 43) == name { print $1; exit }'
}

virmidi_port() { seq_address "VirMIDI 0-0"; }

scenario_aplaymidi_seq() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run aplaymidi 60 aplaymidi -p "$RECEIVER_ADDRESS" "$DATA/test.mid"
  stop_receiver
}

scenario_aplaymidi_virmidi() {
  start_receiver raw /dev/snd/midiC0D0 "$OUT/received.log" || return 1
  run aplaymidi 60 aplaymidi -p "$(virmidi_port)" "$DATA/test.mid"
  stop_receiver
}

scenario_list() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  aplaymidi -l >"$OUT/aplaymidi-l.out"
  run lister 20 alsa_vm_lister
  run lister-again 20 alsa_vm_lister
  run lister-addresses 20 alsa_vm_lister --addresses
  stop_receiver
}

scenario_player_seq() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run player 20 alsa_vm_player "$DATA/test.mid" "$PORT_NAME"
  stop_receiver
}

scenario_player_virmidi() {
  start_receiver raw /dev/snd/midiC0D0 "$OUT/received.log" || return 1
  run player 20 alsa_vm_player "$DATA/test.mid" "VirMIDI 0-0"
  stop_receiver
}

scenario_player_stop_mid_sysex() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run player 20 alsa_vm_player "$DATA/stop_mid_sysex.mid" "$PORT_NAME"
  stop_receiver
}

scenario_player_stop_mid_notes() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run player 20 alsa_vm_player "$DATA/stop_mid_notes.mid" "$PORT_NAME" 2
  stop_receiver
}

scenario_player_goes_away() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" 16384 || return 1
  run player 20 alsa_vm_player "$DATA/test.mid" "$PORT_NAME"
  stop_receiver
}

# The bundle as built, without a terminal (headless), playing its own Resource.mid: the test file,
# or with stop_mid_sysex, that file.
run_app() {
  export QUILLPLAY_MIDI_BACKEND=alsa
  run app 20 "/opt/${1:-}${1:+/}Quillplay.app/Contents/MacOS/Quillplay" </dev/null
}

scenario_app_seq() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run_app
  stop_receiver
}

scenario_app_goes_away() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" 16384 || return 1
  run_app
  stop_receiver
}

scenario_app_stop_mid_sysex() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  run_app stop_mid_sysex
  stop_receiver
}

# The shipped Resource.mid, quit by SIGTERM 2 s in, while it holds its sustain pedal down. busybox's
# timeout execs, so the background job's id is the program's.
scenario_app_sigterm_pedal() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  export QUILLPLAY_MIDI_BACKEND=alsa
  uptime_now >"$OUT/app.start"
  timeout -s KILL 30 /opt/resource/Quillplay.app/Contents/MacOS/Quillplay </dev/null \
    >"$OUT/app.out" 2>"$OUT/app.err" &
  app=$!
  sleep 2
  kill -TERM "$app"
  wait "$app"
  echo "$?" >"$OUT/app.status"
  uptime_now >"$OUT/app.end"
  stop_receiver
}

# A second sender. aplaymidi already playing to the port when the bundle starts: the bundle names
# it in one line and plays on.
scenario_app_beside_aplaymidi() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  aplaymidi -p "$RECEIVER_ADDRESS" "$DATA/test.mid" >"$OUT/aplaymidi.out" 2>&1 &
  peer=$!
  usleep 300000
  run_app
  wait $peer
  echo "$?" >"$OUT/aplaymidi.status"
  stop_receiver
}

# A second run of the bundle while the first plays: refused, naming the first run's process (the
# one running then), while the first plays the whole file.
scenario_app_second_run() {
  start_receiver seq "$PORT_NAME" "$OUT/received.log" || return 1
  export QUILLPLAY_MIDI_BACKEND=alsa
  run first 30 /opt/Quillplay.app/Contents/MacOS/Quillplay </dev/null &
  first=$!
  usleep 500000
  for process in /proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" = Quillplay ] && echo "${process#/proc/}"
  done >"$OUT/lock.pid"
  run second 20 /opt/Quillplay.app/Contents/MacOS/Quillplay </dev/null
  wait $first
  stop_receiver
}
