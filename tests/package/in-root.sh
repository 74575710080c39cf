#!/bin/bash
# Inside the throwaway root: installs the package, runs what it installed, purges it. Each step's
# output follows a line "== STEP" and ends with a line "status N".
set -u
work=/mnt/work
# A session's runtime folder, as a logged-in user has, outside the root's own files.
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$work/runtime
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
# The song's private bundle goes as soon as its cleaner sees the program end.
runtime_folder_after_the_run() {
  local tries
  for tries in {1..100}; do
    compgen -G "$XDG_RUNTIME_DIR/quillplay-song-*" >/dev/null || break
    sleep 0.1
  done
  ls "$XDG_RUNTIME_DIR"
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
step runtime-folder runtime_folder_after_the_run
step smfdump smfdump --summary "$work/short.mid"
step completion complete_word quillplay --vers
step files dpkg -L quillplay
step purge apt-get purge -y -qq --autoremove quillplay
step gone dpkg -s quillplay
