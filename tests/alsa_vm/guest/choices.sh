# Scenarios of the user's choices with the USB instrument, played through the installed quillplay
# command (/opt/qp/bin/quillplay, whose bundle is /opt/qp/lib/quillplay/Quillplay.app): the
# destination by --port, and a slow instrument's speed and pause. Sourced after usb.sh.

# quillplay_usb NAME ARGS...: the command as a user runs it, without a terminal.
quillplay_usb() {
  name=$1
  shift
  run "$name" 40 env -u QUILLPLAY_MIDI_BACKEND quillplay "$@" </dev/null
}

# --port by address, by port name and by client name in the list; the song to the port chosen and
# to no other; a name that two instruments share, and one that none has, refused before anything
# is sent.
scenario_usb_port() {
  plug qm1 dummy_udc.0 || return 1
  address=$(seq_address "$USB_PORT")
  echo "$address" >"$OUT/address"
  quillplay_usb list-address --list --port "$address"
  quillplay_usb list-name --list -p "$USB_PORT"
  quillplay_usb list-client --list -p Quillmarsh
  quillplay_usb list-through --list -p "Midi Through"
  start_instrument qm1 || return 1
  quillplay_usb through -p "Midi Through" "$DATA/burst.mid"
  quillplay_usb by-address -p "$address" "$DATA/burst.mid"
  plug qm2 dummy_udc.1 || return 1
  start_instrument qm2 || return 1
  quillplay_usb ambiguous -p "$USB_PORT" "$DATA/burst.mid"
  quillplay_usb missing -p Organ "$DATA/burst.mid"
  stop_instrument qm1
  stop_instrument qm2
  unplug qm2
}

# The instrument reads at 30000 bytes per second from its 4 KiB buffer, and is told so.
scenario_usb_sysex_speed() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 30000 || return 1
  quillplay_usb app --sysex-speed 30000 "$DATA/usb.mid"
  stop_instrument qm1
}

# The same, with the speed kept in the settings file for the instrument's port.
scenario_usb_sysex_speed_settings() {
  plug qm1 dummy_udc.0 || return 1
  mkdir -p /tmp/config/quillplay
  printf '# the instrument reads slowly\n[%s]\nsysex-speed = 30000\n' "$USB_PORT" \
    >/tmp/config/quillplay/settings
  start_instrument qm1 30000 || return 1
  export XDG_CONFIG_HOME=/tmp/config
  quillplay_usb app "$DATA/usb.mid"
  unset XDG_CONFIG_HOME
  stop_instrument qm1
  rm -r /tmp/config
}

# Eight SysEx due at once, with a pause of 40 ms after each.
scenario_usb_sysex_gap() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  quillplay_usb app --sysex-gap 40 "$DATA/burst.mid"
  stop_instrument qm1
}

# A raw SysEx dump of several messages, then the same cut inside its last message: refused before
# anything is sent.
scenario_usb_syx() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  quillplay_usb app "$DATA/dump.syx"
  quillplay_usb cut "$DATA/cut.syx"
  stop_instrument qm1
}

# Three files in a row, half a second apart; then three with a bad last one, refused before the
# first is sent.
scenario_usb_three_files() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  quillplay_usb app --file-gap 0.5 "$DATA/burst.mid" "$DATA/dump.syx" "$DATA/test.mid"
  quillplay_usb bad "$DATA/burst.mid" "$DATA/dump.syx" "$DATA/cut.syx"
  stop_instrument qm1
}

# A GS reset before the song, and the default wait after it, traced.
scenario_usb_reset() {
  plug qm1 dummy_udc.0 || return 1
  start_instrument qm1 || return 1
  quillplay_usb app -v --reset gs "$DATA/test.mid"
  stop_instrument qm1
}
