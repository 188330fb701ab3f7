# fish completion for zubtool: its commands, each command's options and
# their values, archives and files, and for cat the names of the archive's
# entries.

# Whether the command (the word after zubtool) is one of the arguments; with
# none, whether there is no command yet.
function __zubtool_command
    set -l words (commandline -opc)
    if not set -q argv[1]
        not set -q words[2]
    else
        set -q words[2]; and contains -- $words[2] $argv
    end
end

# Archives: *.zub in any case, and folders to go into (fish's own file
# completion of the word, so ~ and quotes work as everywhere).
function __zubtool_archives
    set -l files (complete -C "__zubtool_no_such_command "(commandline -ct))
    string match -- '*/' $files
    string match -i -- '*.zub' $files
end

# The names of the archive's entries, from zubtool's listing: the third
# field of each row after the heading; a row whose method is "-" (a damaged
# header, an archive that cannot be read) names no entry.
function __zubtool_entries
    set -l archive (string replace -r -- '^~(?=/|$)' $HOME $argv[1])
    for row in (zubtool list -- $archive 2>/dev/null)[2..-1]
        set -l fields (string split \t -- $row)
        test "$fields[4]" != -; and printf '%s\n' $fields[3]
    end
end

# cat's operands: the archive, then (without --offset) the entry's name.
function __zubtool_cat_operand
    set -l words (commandline -opc)
    set -l operands
    set -l offset
    set -l options 1
    set -l i 3
    while test $i -le (count $words)
        set -l w $words[$i]
        if test -z "$options"
            set -a operands $w
        else if test "$w" = --
            set options
        else if test "$w" = --offset
            set offset 1
            set i (math $i + 1)
        else if string match -q -- '--offset=*' $w
            set offset 1
        else if not string match -q -- '-?*' $w
            set -a operands $w
        end
        set i (math $i + 1)
    end
    if not set -q operands[1]
        __zubtool_archives
    else if not set -q operands[2]; and test -z "$offset"
        __zubtool_entries $operands[1]
    end
end

# create's operands: the archive to make, then the files to put in it.
function __zubtool_create_operand
    set -l words (commandline -opc)
    set -l operands
    set -l options 1
    set -l i 3
    while test $i -le (count $words)
        set -l w $words[$i]
        if test -z "$options"
            set -a operands $w
        else if test "$w" = --
            set options
        else if contains -- $w --method --key --files-from
            set i (math $i + 1)
        else if not string match -q -- '-?*' $w
            set -a operands $w
        end
        set i (math $i + 1)
    end
    if not set -q operands[1]
        __zubtool_archives
    else
        __fish_complete_path (commandline -ct)
    end
end

complete -c zubtool -f
complete -c zubtool -n __zubtool_command -a list -d 'One line per entry'
complete -c zubtool -n __zubtool_command -a test -d 'Decode every entry, writing nothing'
complete -c zubtool -n __zubtool_command -a extract -d 'Write the entries, never asking'
complete -c zubtool -n __zubtool_command -a cat -d 'One entry to standard output'
complete -c zubtool -n __zubtool_command -a identify -d 'Whether each file is a ZUB archive'
complete -c zubtool -n __zubtool_command -a create -d 'A new archive of files'
complete -c zubtool -n __zubtool_command -a convert -d 'The entries into tar, pax, zip, 7z or cpio, or back'
complete -c zubtool -n __zubtool_command -a repair -d 'A new archive of what can be saved'
complete -c zubtool -n __zubtool_command -l help -d 'Show the help and the usage'
complete -c zubtool -n __zubtool_command -l version -d 'Show the version'

complete -c zubtool -n '__zubtool_command list test extract cat identify create convert repair' -s h -l help -d 'Show the help of the command'
complete -c zubtool -n '__zubtool_command list test extract identify create convert repair' -l json -d 'JSON Lines instead of the table'
complete -c zubtool -n '__zubtool_command list test extract convert' -l scan -d 'Go on after a damaged header'
complete -c zubtool -n '__zubtool_command list test extract' -l hash -x -a 'crc32 md5 sha1 sha256' -d "Add each entry's digests"
complete -c zubtool -n '__zubtool_command list test extract identify create convert' -l files-from -r -F \
    -d 'Read the archives one a line from a file (- for standard input)'
complete -c zubtool -n '__zubtool_command list test extract identify create convert' -l null -d 'The list is NUL-separated'
complete -c zubtool -n '__zubtool_command test' -s q -l quiet -d 'Only what is not sound'
complete -c zubtool -n '__zubtool_command test extract' -s j -l jobs -x -d 'Decode on this many threads'
# -C's folder in the next word, or in its own (-CDIR).
complete -c zubtool -n '__zubtool_command extract convert' -s C -x \
    -a '(__fish_complete_directories (string replace -r -- "^-C" "" (commandline -ct)))' -d 'The folder to write into'
complete -c zubtool -n '__zubtool_command extract' -l into-folders -d 'A folder for each archive, named after it'
complete -c zubtool -n '__zubtool_command extract' -l root -x -a '(__fish_complete_directories (commandline -ct))' \
    -d 'A folder for each archive, its path below this root'
complete -c zubtool -n '__zubtool_command extract' -l overwrite -x -a 'never always' -d 'Whether an existing file is replaced'
complete -c zubtool -n '__zubtool_command convert' -l to -x -a 'tar pax zip 7z cpio zub' -d 'The format of the output'
complete -c zubtool -n '__zubtool_command convert repair' -s o -l output -r -F -d 'The output archive'
complete -c zubtool -n '__zubtool_command convert' -l each -d 'One output for each archive'
complete -c zubtool -n '__zubtool_command convert' -l into-folders -d 'A folder for each archive, also for one'
complete -c zubtool -n '__zubtool_command convert' -l include-damaged -d 'Damaged entries too, as they decode'
complete -c zubtool -n '__zubtool_command convert' -l raw-names -d 'Names as their code page 437 bytes'
complete -c zubtool -n '__zubtool_command repair' -l recovered -d 'Damaged entries too, as they decode'
complete -c zubtool -n '__zubtool_command cat' -l force -d 'Also to a terminal'
complete -c zubtool -n '__zubtool_command cat' -l offset -x -d 'The entry at this offset (decimal)'
complete -c zubtool -n '__zubtool_command create' -l method -x -a 'none lzw13 auto' -d 'How entries are kept'
complete -c zubtool -n '__zubtool_command create' -l key -x -d 'The XOR key of coded entries (0-255)'
complete -c zubtool -n '__zubtool_command create' -l force -d 'Replace an existing archive'

complete -c zubtool -n '__zubtool_command list test extract repair' -a '(__zubtool_archives)'
complete -c zubtool -n '__zubtool_command identify convert' -F
complete -c zubtool -n '__zubtool_command create' -a '(__zubtool_create_operand)'
complete -c zubtool -n '__zubtool_command cat' -a '(__zubtool_cat_operand)'
