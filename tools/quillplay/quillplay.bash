# bash completion for quillplay
_quillplay() {
  local cur
  cur=${COMP_WORDS[COMP_CWORD]}
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      -l | --list | -h | --help | -V | --version) return ;;
      --) compopt -o filenames; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--list --help --version -l -h -V --' -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -X '!*.@(mid|MID|midi|MIDI|rmi|RMI|kar|KAR)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _quillplay quillplay
