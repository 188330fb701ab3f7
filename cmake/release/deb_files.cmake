# Run by cpack after it has installed into its staging folder and before it
# packs (CPACK_PRE_BUILD_SCRIPTS). For the .deb: the copyright file (which
# holds the licence), a Debian changelog and the compressed man pages that
# Debian policy asks for, and what debhelper's dh_strip does: .comment and
# .note out of the programs (their seal covers neither), the static
# library without debug information and with deterministic members.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(NOT EXISTS ${root}/usr)
  # Without components the staging folder holds the prefix under its name.
  file(GLOB root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}*)
endif()
set(prefix ${root}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${prefix}/share/doc/${CPACK_PACKAGE_NAME})
find_program(gzip gzip REQUIRED)

file(READ ${CPACK_UNZUB_SOURCE_DIR}/LICENSE licence)
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: unzub

Files: *
Copyright: 2026 the unzub developers
License: Expat

License: Expat
")
# The licence's text, each line indented and an empty one as " .".
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" body "${licence}")
string(REGEX REPLACE "\n$" "" body "${body}")
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body " ${body}")
file(APPEND ${doc}/copyright "${body}\n")

file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}; what it holds: /usr/share/doc/unzub/NEWS.md.

 -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_UNZUB_BUILD_RFC2822}
")
# The man pages name the README where this build installs it; the package
# installs it under /usr whatever the build's prefix.
file(GLOB pages ${prefix}/share/man/man1/*.1 ${prefix}/share/man/man3/*.3)
foreach(page ${pages})
  file(READ ${page} text)
  string(REPLACE "${CPACK_UNZUB_README_PATH}" "/usr/share/doc/${CPACK_PACKAGE_NAME}/README.md" text "${text}")
  file(WRITE ${page} "${text}")
endforeach()
foreach(f ${doc}/changelog ${pages})
  execute_process(COMMAND ${gzip} -9nf ${f} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(REMOVE ${doc}/LICENSE)
file(GLOB programs ${prefix}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_UNZUB_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE archives ${prefix}/lib/*.a)
foreach(archive ${archives})
  execute_process(COMMAND ${CPACK_UNZUB_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
    --enable-deterministic-archives ${archive} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
