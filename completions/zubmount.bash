# bash completion for zubmount: the archive (or a folder of archives), then
# the mount point (a folder), options anywhere, and the values of -o.
_zubmount() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local i args=0
  COMPREPLY=()
  if [[ $prev == -o ]]; then
    compopt -o nospace 2>/dev/null
    COMPREPLY=($(compgen -W 'recover allow_other cache_size= checkpoint_every=' -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-f -o --scan -h --help -V --version' -- "$cur"))
    return
  fi
  # The words before this one that are neither options nor -o's values.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -o ]] && { ((i++)); continue; }
    [[ ${COMP_WORDS[i]} == -* ]] || ((args++))
  done
  case $args in
    0) _zubmount_archives "$cur" ;;
    1) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); compopt -o filenames 2>/dev/null ;;
  esac
}

# Archives: *.zub in any case, and folders (a collection, or a folder to go
# into), one a line of compgen's output.
_zubmount_archives() {
  local f path
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
  while IFS= read -r f; do
    path=$f
    [[ $path == '~/'* ]] && path=$HOME/${path:2}
    [[ -f $path && ${f,,} == *.zub ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$1")
  compopt -o filenames 2>/dev/null
}

complete -F _zubmount zubmount
