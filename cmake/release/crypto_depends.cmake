# unzub_crypto_depends(FILE SONAME VAR): the Debian dependency for a library
# opened by its soname at run time, as dpkg-shlibdeps would give it for a
# linked one: the package that holds FILE (dpkg-query -S), and the
# dependency its shlibs file names for the soname (libcrypto.so.3 is
# "libcrypto 3 libssl3 (>= 3.0.0)"), else the package's bare name. Empty
# where dpkg knows nothing of the file.
function(unzub_crypto_depends file soname var)
  set(${var} "" PARENT_SCOPE)
  find_program(UNZUB_DPKG_QUERY dpkg-query)
  if(NOT UNZUB_DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${UNZUB_DPKG_QUERY} -S "${file}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
    # The library may be known under the path of its folder's other name
    # (/lib against /usr/lib on a merged /usr).
    string(REGEX REPLACE "^/usr/lib/" "/lib/" other "${file}")
    execute_process(COMMAND ${UNZUB_DPKG_QUERY} -S "${other}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
      return()
    endif()
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(qualified "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(depends "${package}")
  # The soname's name and version as a shlibs file keys them: libcrypto.so.3
  # is "libcrypto 3".
  if(soname MATCHES "^(.+)\\.so\\.(.+)$")
    set(key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    execute_process(COMMAND ${UNZUB_DPKG_QUERY} --control-path "${qualified}" shlibs
                    OUTPUT_VARIABLE shlibs_file RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND EXISTS "${shlibs_file}")
      file(STRINGS "${shlibs_file}" lines)
      foreach(line IN LISTS lines)
        string(LENGTH "${key} " key_length)
        string(SUBSTRING "${line}" 0 ${key_length} start)
        if(start STREQUAL "${key} ")
          string(SUBSTRING "${line}" ${key_length} -1 depends)
          string(STRIP "${depends}" depends)
          break()
        endif()
      endforeach()
    endif()
  endif()
  set(${var} "${depends}" PARENT_SCOPE)
endfunction()
