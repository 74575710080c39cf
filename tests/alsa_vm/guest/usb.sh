# Scenarios with a USB MIDI instrument: a configfs MIDI gadget on the kernel's dummy USB controllers
# (dummy_hcd, two of them), which the host side sees as a USB-Audio card "Quillmarsh" with the
# sequencer port "Quillmarsh MIDI 1". The gadget's own raw MIDI card (its id is the gadget's name)
# receives what the instrument would; alsa_vm_instrument reads it at the instrument's rate.
# Sourced after scenarios.sh, whose run, seq_address and uptime_now these use.

GADGETS=/sys/kernel/config/usb_gadget
USB_PORT="Quillmarsh MIDI 1"
INSTRUMENT_RATE=60000
INSTRUMENT_BUFFER=4096

usb_ports() { aplaymidi -l | awk -v name="$USB_PORT" 'substr($0, 43) == name' | wc -l; }

# gadget_make NAME: a Quillmarsh with one MIDI function, not yet plugged in.
gadget_make() {
  [ -d /sys/kernel/config/usb_gadget ] || mount -t configfs none /sys/kernel/config
  g=$GADGETS/$1
  [ -d "$g" ] && return 0
  mkdir -p "$g/strings/0x409" "$g/configs/c.1/strings/0x409" "$g/functions/midi.usb0"
  echo 0x1d6b >"$g/idVendor"
  echo 0x0104 >"$g/idProduct"
  echo "Quillplay tests" >"$g/strings/0x409/manufacturer"
  echo "Quillmarsh" >"$g/strings/0x409/product"
  echo "$1" >"$g/strings/0x409/serialnumber"
  echo "MIDI" >"$g/configs/c.1/strings/0x409/configuration"
  echo 100 >"$g/configs/c.1/MaxPower"
  echo "$1" >"$g/functions/midi.usb0/id"
  ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
}

# plug NAME CONTROLLER: returns once the host's sequencer lists one more Quillmarsh port.
plug() {
  gadget_make "$1"
  [ -n "$(cat "$GADGETS/$1/UDC")" ] && return 0
  before=$(usb_ports)
  echo "$2" >"$GADGETS/$1/UDC" || return 1
  tries=0
  until [ "$(usb_ports)" -gt "$before" ] && [ -e "/proc/asound/$1/midi0" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then
      echo "$1 did not appear on the host"
      return 1
    fi
    usleep 50000
  done
}

unplug() { echo "" >"$GADGETS/$1/UDC"; }

# start_instrument NAME [RATE [BUFFER [QUIT_AFTER]]]: reads gadget NAME into $OUT/NAME.log; returns
# once its input is open (bytes sent before that would be lost).
start_instrument() {
  alsa_vm_instrument "$1" "$OUT/$1.log" "${2:-$INSTRUMENT_RATE}" "${3:-$INSTRUMENT_BUFFER}" \
    ${4:+"$4"} >"$OUT/$1.out" 2>"$OUT/$1.err" &
  echo $! >"$OUT/$1.pid"
  tries=0
  until grep -q '^ready' "$OUT/$1.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$(cat "$OUT/$1.pid")" 2>/dev/null; then
      echo "instrument $1 did not start: $(cat "$OUT/$1.err")"
      return 1
    fi
    usleep 20000
  done
}

# Ends the instrument once every sender has ended, and records its exit status. A sender's bytes
# have reached the instrument's buffer, or been dropped at it, by the time it has ended (closing
# the sequencer's port drains the USB card's output), and the instrument reads its buffer empty,
# at its rate, before it ends.
stop_instrument() {
  pid=$(cat "$OUT/$1.pid")
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  echo "$?" >"$OUT/$1.status"
}

# run_app_usb NAME FOLDER: the bundle in /opt/FOLDER, started as a user would, with no settings
# and no terminal.
run_app_usb() {
  run "$1" 30 env -u QUILLPLAY_MIDI_BACKEND "/opt/$2/Quillplay.app/Contents/MacOS/Quillplay" \
    </dev/null
}

run_aplaymidi_usb() {
  run aplaymidi 60 aplaymidi -p "$(seq_address "$USB_PORT")" "$DATA/$1.mid"
}

# play_usb PROGRAM FILE [RATE]: one run of ours or aplaymidi to the instrument reading at RATE.
play_usb() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 "${3:-}" || return 1
  if [ "$1" = app ]; then
    run_app_usb app "$2"
  else
    run_aplaymidi_usb "$2"
  fi
  stop_instrument qm1
}

scenario_usb_list() {
  plug qm1 dummy_udc.0 || return 1
  aplaymidi -l >"$OUT/aplaymidi-l.out"
  run lister 20 alsa_vm_lister
}

scenario_usb_app_resource() { play_usb app resource; }
scenario_usb_app_song() { play_usb app usb; }
scenario_usb_app_slow() { play_usb app usb 30000; }
scenario_usb_app_burst() { play_usb app burst; }
scenario_usb_aplaymidi_song() { play_usb aplaymidi usb; }
scenario_usb_aplaymidi_slow() { play_usb aplaymidi usb 30000; }
scenario_usb_aplaymidi_burst() { play_usb aplaymidi burst; }

# unplug_when_read NAME: once the instrument has quit after its bytes, pulls the gadget out.
unplug_when_read() {
  pid=$(cat "$OUT/$1.pid")
  while kill -0 "$pid" 2>/dev/null; do usleep 2000; done
  unplug "$1"
  uptime_now >"$OUT/unplugged.at"
}

# unplug_mid_song AFTER: the instrument is pulled out once AFTER bytes have been read; then it is
# plugged in again and the next run must play normally.
unplug_mid_song() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 "" "" "$1" || return 1
  unplug_when_read qm1 &
  watcher=$!
  run_app_usb app usb
  wait $watcher
  stop_instrument qm1
  mv "$OUT/qm1.log" "$OUT/unplugged.log"
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  run_app_usb app-again usb
  stop_instrument qm1
}

scenario_usb_unplug_mid_sysex() { unplug_mid_song 16384; }
# The bytes of usb.mid up to the controller that waits behind its SysEx: the notes after it are
# still to come.
scenario_usb_unplug_mid_notes() { unplug_mid_song 65550; }

# Two Quillmarsh instruments on two controllers: the one plugged in last has the higher sequencer
# client, so it is the last destination.
scenario_usb_two() {
  plug qm1 dummy_udc.0 || return 1
  plug qm2 dummy_udc.1 || return 1
  aplaymidi -l >"$OUT/aplaymidi-l.out"
  run lister 20 alsa_vm_lister
  run list 20 env -u QUILLPLAY_MIDI_BACKEND quillplay --list
  start_instrument qm1 || return 1
  start_instrument qm2 || return 1
  run_app_usb app burst
  stop_instrument qm1
  stop_instrument qm2
  unplug qm2
}

# Quits 1 s after the start, while the long SysEx of quit_mid_sysex.mid (2.18 s) goes out and a
# note sounds: SIGTERM once, or twice (TERM TERM), the second 0.8 s after the first (a second
# quit counts once what is left has been shown for half a second). busybox's
# timeout and env both exec, so the background job's id is the program's.
sigterm_mid_sysex() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  uptime_now >"$OUT/app.start"
  timeout -s KILL 30 env -u QUILLPLAY_MIDI_BACKEND \
    /opt/quit_mid_sysex/Quillplay.app/Contents/MacOS/Quillplay </dev/null >"$OUT/app.out" \
    2>"$OUT/app.err" &
  app=$!
  sleep 1
  tr '\0' ' ' <"/proc/$app/cmdline" >"$OUT/signalled.cmdline"
  kill -TERM "$app"
  uptime_now >"$OUT/signalled.at"
  if [ "${1:-}" = again ]; then
    usleep 800000
    kill -TERM "$app"
  fi
  wait "$app"
  echo "$?" >"$OUT/app.status"
  uptime_now >"$OUT/app.end"
  stop_instrument qm1
}

# q typed at the terminal at the same moment, once, or twice 0.8 s apart.
quit_mid_sysex() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  run app 30 env -u QUILLPLAY_MIDI_BACKEND TERM=xterm alsa_vm_pty 1:q "$@" -- \
    /opt/quit_mid_sysex/Quillplay.app/Contents/MacOS/Quillplay
  stop_instrument qm1
}

scenario_usb_sigterm_mid_sysex() { sigterm_mid_sysex; }
scenario_usb_sigterm_twice_mid_sysex() { sigterm_mid_sysex again; }
scenario_usb_quit_mid_sysex() { quit_mid_sysex; }
scenario_usb_quit_twice_mid_sysex() { quit_mid_sysex 0.8:q; }

# The shipped Resource.mid, q typed at the terminal 2 s in, while its sustain pedal is down.
scenario_usb_quit_pedal() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  run app 30 env -u QUILLPLAY_MIDI_BACKEND TERM=xterm alsa_vm_pty 2:q -- \
    /opt/resource/Quillplay.app/Contents/MacOS/Quillplay
  stop_instrument qm1
}
