# bash completion for zubtool: its commands, each command's options and
# their values, archives, and for cat the names of the archive's entries.
_zubtool() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W 'list test extract cat identify --help --version' -- "$cur"))
    return
  fi
  # Each command's options without a value, and those that take one.
  local command=${COMP_WORDS[1]} flags valued
  case $command in
    list) flags='--json --scan --null' valued='--hash --files-from' ;;
    test) flags='--json --quiet --scan --null' valued='--hash --files-from' ;;
    extract) flags='--json --scan --null --into-folders' valued='-C --overwrite --hash --files-from' ;;
    cat) flags='--force' valued='--offset' ;;
    identify) flags='--json --null' valued='--files-from' ;;
    *) return ;;
  esac
  # The words before the one being completed, as zubtool reads them:
  # options anywhere before "--", an option's value the next word (bash
  # makes "--hash=sha256" the three words --hash, = and sha256), the rest
  # operands.
  local i=2 v w value_of= dashdash= offset= operands=()
  while ((i < COMP_CWORD)); do
    w=${COMP_WORDS[i]}
    if [[ -n $dashdash ]]; then
      operands+=("$w")
    elif [[ $w == -- ]]; then
      dashdash=1
    elif [[ " $valued " == *" $w "* ]]; then
      [[ $w == --offset ]] && offset=1
      # Its value: the next word, or the one after "=".
      v=$((i + 1))
      [[ ${COMP_WORDS[v]} == = ]] && ((v < COMP_CWORD)) && v=$((v + 1))
      ((v == COMP_CWORD)) && value_of=$w
      i=$v
    elif [[ $w == --offset=* ]]; then
      offset=1
    elif [[ $w != -?* ]]; then
      operands+=("$w")
    fi
    ((i++))
  done
  [[ $cur == = && -n $value_of ]] && cur=
  case $value_of in
    --overwrite) COMPREPLY=($(compgen -W 'never always' -- "$cur")) ;;
    --hash) COMPREPLY=($(compgen -W 'sha256' -- "$cur")) ;;
    -C) _zubtool_files -d "$cur" ;;
    --files-from) _zubtool_files -f "$cur" ;;
  esac
  [[ -n $value_of ]] && return
  if [[ -z $dashdash && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$flags $valued --" -- "$cur"))
    return
  fi
  case $command in
    list | test | extract) _zubtool_archives "$cur" ;;
    identify) _zubtool_files -f "$cur" ;;
    cat)
      if [[ ${#operands[@]} -eq 0 ]]; then
        _zubtool_archives "$cur"
      elif [[ ${#operands[@]} -eq 1 && -z $offset ]]; then
        _zubtool_entries "${operands[0]}" "$cur"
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

# Folders (-d) or files and folders (-f).
_zubtool_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen "$1" -- "$2"))
  compopt -o filenames 2>/dev/null
}

# The names of the archive's entries, from zubtool's listing: the third
# field of each row after the heading; a row whose method is "-" (a damaged
# header, an archive that cannot be read) names no entry.
_zubtool_entries() {
  local archive=${1/#\~/$HOME} name method _
  {
    read -r
    while IFS=$'\t' read -r _ _ name method _; do
      [[ $method != - && $name == "$2"* ]] && COMPREPLY+=("$name")
    done
  } < <(zubtool list -- "$archive" 2>/dev/null)
}

complete -F _zubtool zubtool
