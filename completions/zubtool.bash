# bash completion for zubtool: its commands, each command's options and
# their values, archives and files, and for cat the names of the archive's
# entries.
_zubtool() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W 'list test extract cat identify create convert repair --help --version' -- "$cur"))
    return
  fi
  # Each command's options without a value, and those that take one.
  local command=${COMP_WORDS[1]} flags valued
  case $command in
    list) flags='--json --scan --null' valued='--hash --files-from' ;;
    test) flags='--json -q --quiet --scan --null' valued='--hash --files-from -j --jobs' ;;
    extract) flags='--json --scan --null --into-folders' valued='-C --root --overwrite --hash --files-from -j --jobs' ;;
    cat) flags='--force' valued='--offset' ;;
    identify) flags='--json --null' valued='--files-from' ;;
    create) flags='--json --null --force' valued='--method --key --files-from' ;;
    convert) flags='--json --scan --null --each --into-folders --include-damaged --raw-names'
      valued='--to -o --output -C --files-from' ;;
    repair) flags='--json --recovered' valued='-o --output' ;;
    *) return ;;
  esac
  flags+=' -h --help'
  # -C's value in its own word: -CDIR.
  if [[ ($command == extract || $command == convert) && $cur == -C?* && " $valued " == *" -C "* ]]; then
    _zubtool_files -d "${cur:2}"
    COMPREPLY=("${COMPREPLY[@]/#/-C}")
    return
  fi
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
    --hash) COMPREPLY=($(compgen -W 'crc32 md5 sha1 sha256' -- "$cur")) ;;
    --method) COMPREPLY=($(compgen -W 'none lzw13 auto' -- "$cur")) ;;
    -C | --root) _zubtool_files -d "$cur" ;;
    --files-from | -o | --output) _zubtool_files -f "$cur" ;;
    --to) COMPREPLY=($(compgen -W 'tar pax zip 7z cpio zub' -- "$cur")) ;;
  esac
  [[ -n $value_of ]] && return
  if [[ -z $dashdash && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$flags $valued --" -- "$cur"))
    return
  fi
  case $command in
    list | test | extract | repair) _zubtool_archives "$cur" ;;
    convert) _zubtool_files -f "$cur" ;;
    identify) _zubtool_files -f "$cur" ;;
    create)
      # The archive to make first, then the files to put in it.
      if [[ ${#operands[@]} -eq 0 ]]; then
        _zubtool_archives "$cur"
      else
        _zubtool_files -f "$cur"
      fi
      ;;
    cat)
      if [[ ${#operands[@]} -eq 0 ]]; then
        _zubtool_archives "$cur"
      elif [[ ${#operands[@]} -eq 1 && -z $offset ]]; then
        _zubtool_entries "${operands[0]}" "$cur"
      fi
      ;;
  esac
}

# Archives: *.zub in any case, and folders to go into, one a line of
# compgen's output (a name is never split at its blanks nor taken as a
# pattern). compgen gives a leading ~/ as typed: a file there is looked for
# in $HOME.
_zubtool_archives() {
  local f path
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
  while IFS= read -r f; do
    path=$f
    [[ $path == '~/'* ]] && path=$HOME/${path:2}
    [[ -f $path && ${f,,} == *.zub ]] && COMPREPLY+=("$f")
  done < <(compgen -f -- "$1")
  compopt -o filenames 2>/dev/null
}

# Folders (-d) or files and folders (-f), one a line of compgen's output.
_zubtool_files() {
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
  compopt -o filenames 2>/dev/null
}

# A word of the line as the command will get it, without running any of it:
# its quotes and backslashes taken away (nothing is expanded inside double
# quotes), a leading ~ or ~/ made $HOME. Sets `unquoted`; `quote` is the
# quote (' or ") the word leaves open, if it does (the word being
# completed), and `lead` the length of what comes before that quote. A word
# the shell would expand otherwise ($, backticks, globs, braces, ~NAME) is
# refused (status 1): it is not completed.
_zubtool_unquote() {
  local word=$1 c i=0
  unquoted= quote= lead=0
  if [[ $word == '~' || $word == '~/'* ]]; then
    unquoted=$HOME i=1
  elif [[ $word == '~'* ]]; then
    return 1
  fi
  while ((i < ${#word})); do
    c=${word:i:1}
    ((i++))
    case $quote$c in
      "''" | '""') quote= ;;
      "'"?) unquoted+=$c ;;
      '"$' | '"`') return 1 ;;
      '"\')
        # Inside double quotes a backslash escapes only these.
        if [[ ${word:i:1} == [\$\`\"\\] ]]; then
          unquoted+=${word:i:1}
          ((i++))
        else
          unquoted+=$c
        fi
        ;;
      '"'?) unquoted+=$c ;;
      "'" | '"') quote=$c lead=${#unquoted} ;;
      '\')
        ((i < ${#word})) || return 1
        unquoted+=${word:i:1}
        ((i++))
        ;;
      '$' | '`' | '*' | '?' | '[' | '{' | '}') return 1 ;;
      *) unquoted+=$c ;;
    esac
  done
}

# The path an archive's word on the line names, into `unquoted`: by
# bash-completion's _comp_dequote where it is loaded (bash-completion 2.12
# and later; it refuses words that would run anything), else by
# _zubtool_unquote. The older bash-completion's dequote is never used: it
# hands the word to eval, which would run a command substitution in it.
_zubtool_path() {
  local REPLY=()
  if declare -F _comp_dequote >/dev/null && _comp_dequote "$1" 2>/dev/null && ((${#REPLY[@]} == 1)); then
    unquoted=${REPLY[0]}
    return 0
  fi
  _zubtool_unquote "$1" && [[ -z $quote ]]
}

# The names of the archive's entries, from zubtool's listing: the third
# field of each row after the heading; a row whose method is "-" (a damaged
# header, an archive that cannot be read) names no entry. $1 is the
# archive's word and $2 the word being completed, as typed. Each name is
# offered quoted for where it goes: readline puts it in place of what
# follows a quote the word opened (and closes that quote), else in place of
# the whole word.
_zubtool_entries() {
  local unquoted quote lead archive name method _ bs='\' sq="'" dq='"' dollar='$' tick='`'
  _zubtool_path "$1" || return
  archive=$unquoted
  _zubtool_unquote "$2" || return
  {
    read -r
    while IFS=$'\t' read -r _ _ name method _; do
      [[ $method != - && $name == "$unquoted"* ]] || continue
      case $quote in
        "'")
          name=${name:lead}
          name=${name//"$sq"/"$sq$bs$sq$sq"}
          ;;
        '"')
          name=${name:lead}
          name=${name//"$bs"/"$bs$bs"}
          name=${name//"$dq"/"$bs$dq"}
          name=${name//"$dollar"/"$bs$dollar"}
          name=${name//"$tick"/"$bs$tick"}
          ;;
        *) printf -v name %q "$name" ;;
      esac
      COMPREPLY+=("$name")
    done
  } < <(zubtool list -- "$archive" 2>/dev/null)
}

complete -F _zubtool zubtool
