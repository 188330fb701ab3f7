# The documentation and the shell completions, to the folders GNUInstallDirs
# names: the man pages with the release's version and date in their footers
# and the path of the installed README; README.md, LICENSE, NEWS.md, the
# design notes and the schema of zubtool's JSON records in the documentation
# folder.
set(UNZUB_README_PATH ${CMAKE_INSTALL_FULL_DOCDIR}/README.md)
set(unzub_pages unzub.1 zubtool.1 unzub-seal.1 libzub.3)
if(UNZUB_HAVE_FUSE)
  list(APPEND unzub_pages zubmount.1)
endif()
foreach(page ${unzub_pages})
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page} ${PROJECT_BINARY_DIR}/doc/${page} @ONLY)
  string(REGEX REPLACE ".*[.]" "" section ${page})
  install(FILES ${PROJECT_BINARY_DIR}/doc/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# The design notes the man pages name, beside the README.
install(FILES README.md LICENSE NEWS.md doc/zubtool-records.schema.json doc/decisions.md doc/damaged-archives.md
  doc/file-placement.md doc/install.md doc/platforms.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Completions for bash, zsh and fish, where each looks for those a package
# brings. Debian's zsh reads vendor-completions, which other systems' zsh
# does not know; there site-functions.
if(NOT WIN32)
  if(EXISTS /etc/debian_version)
    set(unzub_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  else()
    set(unzub_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  endif()
  set(UNZUB_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Where the bash completions are installed")
  set(UNZUB_ZSH_COMPLETION_DIR ${unzub_zsh_default} CACHE STRING "Where the zsh completions are installed")
  set(UNZUB_FISH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
    CACHE STRING "Where the fish completions are installed")
  install(FILES completions/unzub.bash DESTINATION ${UNZUB_BASH_COMPLETION_DIR} RENAME unzub)
  install(FILES completions/zubtool.bash DESTINATION ${UNZUB_BASH_COMPLETION_DIR} RENAME zubtool)
  install(FILES completions/_unzub completions/_zubtool DESTINATION ${UNZUB_ZSH_COMPLETION_DIR})
  install(FILES completions/unzub.fish completions/zubtool.fish DESTINATION ${UNZUB_FISH_COMPLETION_DIR})
  if(UNZUB_HAVE_FUSE)
    install(FILES completions/zubmount.bash DESTINATION ${UNZUB_BASH_COMPLETION_DIR} RENAME zubmount)
    install(FILES completions/_zubmount DESTINATION ${UNZUB_ZSH_COMPLETION_DIR})
    install(FILES completions/zubmount.fish DESTINATION ${UNZUB_FISH_COMPLETION_DIR})
  endif()
endif()
