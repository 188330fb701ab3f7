# fish completion for unzub: the switch, the archive, and for -d the
# destination folder (masks are typed, not completed).
function __unzub_arg_count
    set -l words (commandline -opc)
    math (count $words) - 1
end
complete -c unzub -f
complete -c unzub -n 'test (__unzub_arg_count) -eq 0' -a -l -d 'List the entries the mask selects'
complete -c unzub -n 'test (__unzub_arg_count) -eq 0' -a -d -d 'Extract the entries the mask selects'
complete -c unzub -n 'test (__unzub_arg_count) -eq 1' -a '(__fish_complete_suffix .zub)' -d Archive
complete -c unzub -n 'test (__unzub_arg_count) -eq 3; and contains -- -d (commandline -opc)[2]' \
    -a '(__fish_complete_directories (commandline -ct))' -d Destination
