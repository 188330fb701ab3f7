# The build's date and time, shown in the banner, by zubtool --version and
# in the man pages' footers: SOURCE_DATE_EPOCH when it is set, else the date
# of the last commit when the source is a git checkout, else the time of
# configuring. Taken in UTC, so that one source gives the same programs in
# any folder, on any machine, in any time zone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel --absolute-git-dir
      OUTPUT_VARIABLE unzub_git OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE unzub_git_result ERROR_QUIET)
    string(REPLACE "\n" ";" unzub_git "${unzub_git}")
    list(LENGTH unzub_git unzub_git_lines)
    if(unzub_git_result EQUAL 0 AND unzub_git_lines EQUAL 2)
      list(GET unzub_git 0 unzub_git_top)
      list(GET unzub_git 1 unzub_git_dir)
      file(REAL_PATH "${unzub_git_top}" unzub_git_top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" unzub_source_real)
      # Only a checkout of this tree itself, not a tree unpacked inside
      # another repository.
      if(unzub_git_top STREQUAL unzub_source_real)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
          OUTPUT_VARIABLE unzub_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(unzub_commit_time MATCHES "^[0-9]+$")
          set(ENV{SOURCE_DATE_EPOCH} ${unzub_commit_time})
          # A new commit or another checkout configures again.
          if(EXISTS ${unzub_git_dir}/logs/HEAD)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unzub_git_dir}/logs/HEAD)
          endif()
        endif()
      endif()
    endif()
  endif()
endif()
string(TIMESTAMP UNZUB_BUILD_DATE "%b %d %Y" UTC)
string(TIMESTAMP UNZUB_BUILD_TIME "%H:%M:%S" UTC)
string(TIMESTAMP UNZUB_BUILD_DAY "%Y-%m-%d" UTC)
string(TIMESTAMP UNZUB_BUILD_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
