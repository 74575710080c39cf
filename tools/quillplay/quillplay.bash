# bash completion for quillplay
_quillplay() {
  local cur
  cur=${COMP_WORDS[COMP_CWORD]}
  local word
  case ${COMP_WORDS[COMP_CWORD-1]} in
    -p | --port)
      # The destinations' names, as quillplay --list shows them.
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(quillplay --list 2>/dev/null | sed -n 's/^[* ] \([0-9][0-9]*:[0-9][0-9]* \+\)\{0,1\}//p' | sed '$d')" -- "$cur"))
      return ;;
    --reset) COMPREPLY=($(compgen -W 'gm gs xg none' -- "$cur")); return ;;
    --sysex-speed | --sysex-gap | --file-gap | --reset-wait) return ;;
  esac
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      -l | --list | -h | --help | -V | --version) return ;;
      --) compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--list --port --sysex-speed --sysex-gap --file-gap --reset --reset-wait --verbose --help --version -l -p -v -h -V --' -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(mid|MID|midi|MIDI|rmi|RMI|kar|KAR|syx|SYX)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _quillplay quillplay
