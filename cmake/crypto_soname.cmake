# unzub_crypto_soname(LIBRARY SONAME_VAR FILE_VAR): the name the dynamic
# loader knows libcrypto by (its ELF soname, e.g. libcrypto.so.3, as
# objdump -p reads it), from the library file the build found, and that
# file's real path. Where no soname can be read (not ELF, no objdump), the
# real path stands in: the loader opens a library by its path as well.
function(unzub_crypto_soname library soname_var file_var)
  get_filename_component(real "${library}" REALPATH)
  set(soname "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed
                    ERROR_QUIET)
    if(NOT failed AND headers MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\n]+)")
      set(soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(soname STREQUAL "")
    set(soname "${real}")
  endif()
  set(${soname_var} "${soname}" PARENT_SCOPE)
  set(${file_var} "${real}" PARENT_SCOPE)
endfunction()
