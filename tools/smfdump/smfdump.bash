# bash completion for smfdump
_smfdump() {
  local cur
  cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--summary --help --version -s -h -V --' -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(mid|MID|midi|MIDI|rmi|RMI|kar|KAR|syx|SYX)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _smfdump smfdump
