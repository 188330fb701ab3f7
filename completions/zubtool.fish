# fish completion for zubtool: its commands, their options, archives, and
# for cat the names of the archive's entries.
set -l commands list test cat
complete -c zubtool -f
complete -c zubtool -n "not __fish_seen_subcommand_from $commands" -a list -d 'One line per entry'
complete -c zubtool -n "not __fish_seen_subcommand_from $commands" -a test -d 'Decode every entry, writing nothing'
complete -c zubtool -n "not __fish_seen_subcommand_from $commands" -a cat -d 'One entry to standard output'
complete -c zubtool -n "not __fish_seen_subcommand_from $commands" -l help -d 'Show the help'
complete -c zubtool -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c zubtool -n '__fish_seen_subcommand_from list' -l json -d 'JSON Lines instead of the table'
complete -c zubtool -n '__fish_seen_subcommand_from test' -l quiet -d 'Only the entries that are not sound'
complete -c zubtool -n '__fish_seen_subcommand_from cat' -l force -d 'Also to a terminal'
complete -c zubtool -n '__fish_seen_subcommand_from list test' -a '(__fish_complete_suffix .zub)' -d Archive
function __zubtool_cat_entries
    set -l words (commandline -opc)
    set -l operands
    for w in $words[3..-1]
        string match -q -- '-*' $w; or set -a operands $w
    end
    if test (count $operands) -eq 0
        __fish_complete_suffix .zub
    else if test (count $operands) -eq 1
        zubtool list -- $operands[1] 2>/dev/null | tail -n +2 | cut -f3
    end
end
complete -c zubtool -n '__fish_seen_subcommand_from cat' -a '(__zubtool_cat_entries)'
