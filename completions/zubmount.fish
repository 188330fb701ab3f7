# fish completion for zubmount: the archive or folder of archives, the mount
# point, its options and the values of -o.
function __zubmount_args
    # The words so far that are neither options nor the values of -o.
    set -l words (commandline -opc)[2..-1]
    set -l n 0
    set -l skip 0
    for w in $words
        if test $skip -eq 1
            set skip 0
        else if test "$w" = -o
            set skip 1
        else if not string match -q -- '-*' $w
            set n (math $n + 1)
        end
    end
    echo $n
end

function __zubmount_archives
    set -l files (complete -C "__zubmount_no_such_command "(commandline -ct))
    string match -- '*/' $files
    string match -i -- '*.zub' $files
end

complete -c zubmount -f
complete -c zubmount -s f -d 'Stay in the foreground'
complete -c zubmount -l scan -d 'Go on after a damaged header at the next plausible one'
complete -c zubmount -s o -x -a 'recover allow_other cache_size= checkpoint_every=' -d 'Mount option'
complete -c zubmount -s h -l help -d 'Show the options'
complete -c zubmount -s V -l version -d 'Show the version'
complete -c zubmount -n 'test (__zubmount_args) -eq 0' -a '(__zubmount_archives)' -d Archive
complete -c zubmount -n 'test (__zubmount_args) -eq 1' -a '(__fish_complete_directories (commandline -ct))' -d 'Mount point'
