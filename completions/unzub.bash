# bash completion for unzub: the switch (-l or -d), then the archive, then
# for -d the destination folder after the mask (masks are typed, not
# completed).
_unzub() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $COMP_CWORD in
    1) COMPREPLY=($(compgen -W '-l -d' -- "$cur")) ;;
    2) _unzub_archives "$cur" ;;
    4) [[ ${COMP_WORDS[1]} == -d ]] && _unzub_folders "$cur" ;;
  esac
}

# Archives: *.zub in any case, and folders to go into, one a line of
# compgen's output (a name is never split at its blanks nor taken as a
# pattern). compgen gives a leading ~/ as typed: a file there is looked for
# in $HOME.
_unzub_archives() {
  local f path
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
  while IFS= read -r f; do
    path=$f
    [[ $path == '~/'* ]] && path=$HOME/${path:2}
    [[ -f $path && ${f,,} == *.zub ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$1")
  compopt -o filenames 2>/dev/null
}

# Folders, one a line of compgen's output (a name is never split at its
# blanks nor taken as a pattern).
_unzub_folders() {
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
  compopt -o filenames 2>/dev/null
}

complete -F _unzub unzub
