# bash completion for zubtool: its commands and their options, archives,
# and for cat the names of the archive's entries.
_zubtool() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W 'list test cat --help --version' -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} i operands=0 dashdash=
  # The operands before the word being completed.
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [[ -z $dashdash && ${COMP_WORDS[i]} == -- ]]; then
      dashdash=1
    elif [[ -n $dashdash || ${COMP_WORDS[i]} != -* ]]; then
      operands=$((operands + 1))
    fi
  done
  if [[ -z $dashdash && $cur == -* ]]; then
    case $command in
      list) COMPREPLY=($(compgen -W '--json --' -- "$cur")) ;;
      test) COMPREPLY=($(compgen -W '--quiet --' -- "$cur")) ;;
      cat) COMPREPLY=($(compgen -W '--force --' -- "$cur")) ;;
    esac
    return
  fi
  case $command in
    list | test) _zubtool_archives "$cur" ;;
    cat)
      if [[ $operands -eq 0 ]]; then
        _zubtool_archives "$cur"
      elif [[ $operands -eq 1 ]]; then
        # The entries' names, from the archive named before.
        local archive IFS=$'\n'
        for ((i = 2; i < COMP_CWORD; i++)); do
          [[ ${COMP_WORDS[i]} != -* ]] && archive=${COMP_WORDS[i]} && break
        done
        archive=${archive/#\~/$HOME}
        COMPREPLY=($(compgen -W "$(zubtool list -- "$archive" 2>/dev/null | tail -n +2 | cut -f3)" -- "$cur"))
      fi
      ;;
  esac
}

# Archives: *.zub in any case, and folders to go into.
_zubtool_archives() {
  local IFS=$'\n' f
  COMPREPLY=($(compgen -d -- "$1"))
  for f in $(compgen -f -- "$1"); do
    [[ -f $f && ${f,,} == *.zub ]] && COMPREPLY+=("$f")
  done
  compopt -o filenames 2>/dev/null
}

complete -F _zubtool zubtool
