# fish completion for unzub: the switch, the archive, and for -d the
# destination folder (masks are typed, not completed).
function __unzub_arg_count
    set -l words (commandline -opc)
    math (count $words) - 1
end

# Archives: *.zub in any case, and folders to go into (fish's own file
# completion of the word, so ~ and quotes work as everywhere).
function __unzub_archives
    set -l files (complete -C "__unzub_no_such_command "(commandline -ct))
    string match -- '*/' $files
    string match -i -- '*.zub' $files
end

complete -c unzub -f
complete -c unzub -n 'test (__unzub_arg_count) -eq 0' -a -l -d 'List the entries the mask selects'
complete -c unzub -n 'test (__unzub_arg_count) -eq 0' -a -d -d 'Extract the entries the mask selects'
complete -c unzub -n 'test (__unzub_arg_count) -eq 1' -a '(__unzub_archives)' -d Archive
complete -c unzub -n 'test (__unzub_arg_count) -eq 3; and contains -- -d (commandline -opc)[2]' \
    -a '(__fish_complete_directories (commandline -ct))' -d Destination
