#!/bin/bash
# Inside the throwaway root: installs the package, runs what it installed, purges it. Each step's
# output follows a line "== STEP" and ends with a line "status N".
set -u
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
work=/mnt/work
deb=$(ls /mnt/package/quillplay_*.deb)
step() {
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1
  echo "status $?"
}
virtual() {
  QUILLPLAY_MIDI_BACKEND=virtual \
    QUILLPLAY_VIRTUAL_DESTINATIONS="Midi Through Port-0;Quillmarsh (virtual)=$work/quillmarsh.log" \
    "$@"
}
complete_word() {
  source "/usr/share/bash-completion/completions/$1"
  COMP_WORDS=("$1" "$2")
  COMP_CWORD=1
  "_$1"
  echo "${COMPREPLY[@]}"
}

step update apt-get update -qq
step install apt-get install -y -qq --no-install-recommends "$deb"
step version quillplay --version
step smfdump-version smfdump --version
step list virtual quillplay --list
# A session of its own: no terminal to draw on, whoever runs the test.
step play virtual setsid -w quillplay "$work/short.mid"
step smfdump smfdump --summary "$work/short.mid"
step completion complete_word quillplay --ver
step files dpkg -L quillplay
step purge apt-get purge -y -qq --autoremove quillplay
step gone dpkg -s quillplay
