# Packages by CPack (cpack in the build folder, or cmake --build B --target
# package): a .deb and a .tar.gz from a Linux build, a .zip from a Windows
# build. The version is the project's.
set(CPACK_PACKAGE_NAME unzub)
set(CPACK_PACKAGE_VENDOR "the unzub developers")
set(CPACK_PACKAGE_CONTACT "the unzub developers <unzub@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists and extracts archives of the DOS-era ZUB format")
set(CPACK_PACKAGE_DESCRIPTION
  "unzub lists and extracts ZUB archives, the DOS-era format of 34-byte entry\n"
  "headers each followed by its data, stored as is or LZW-coded with 9 to 13\n"
  "bit codes and checked by a CRC-16, exactly as the original tool showed and\n"
  "restored them, and it survives damaged and hostile archives. zubtool lists,\n"
  "tests and pipes out the same archives for scripts; zubmount shows them, or\n"
  "whole collections of them, as read-only folders through FUSE.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Programs are shipped stripped: the seal covers what the loader maps, so
# the stripped program keeps its self-check.
set(CPACK_STRIP_FILES ON)
# Folders rwxr-xr-x whatever the umask of the one who packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# No time of packing in the packages: the build's date (SOURCE_DATE_EPOCH,
# or the last commit's) stands in the archives' entries too.
set(CPACK_UNZUB_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(CPACK_UNZUB_BUILD_RFC2822 "${UNZUB_BUILD_RFC2822}")
set(CPACK_UNZUB_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_UNZUB_README_PATH "${UNZUB_README_PATH}")
set(CPACK_UNZUB_STRIP "${CMAKE_STRIP}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/release/package_options.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  # Debian: the package's file name, section, and dependencies as
  # dpkg-shlibdeps finds them; the copyright file and the changelog (a Debian
  # one, from the release's entry) and the man pages compressed, as policy
  # asks, added to the staging folder by deb_files.cmake.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  find_program(UNZUB_SHLIBDEPS dpkg-shlibdeps)
  if(UNZUB_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
  endif()
  # zubtool opens libcrypto by its soname when --hash asks for a digest; it
  # is not linked, so dpkg-shlibdeps cannot see it. The dependency is the
  # one the library's own package declares for that soname (its shlibs
  # file), added by hand.
  if(UNZUB_CRYPTO_FILE)
    include(${PROJECT_SOURCE_DIR}/cmake/release/crypto_depends.cmake)
    unzub_crypto_depends("${UNZUB_CRYPTO_FILE}" "${UNZUB_CRYPTO_SONAME}" crypto_depends)
    if(crypto_depends)
      if(CPACK_DEBIAN_PACKAGE_DEPENDS)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${crypto_depends}")
      else()
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "${crypto_depends}")
      endif()
    endif()
  endif()
  # zubmount links libfuse 3 (dpkg-shlibdeps adds it); mounting as a user
  # other than root, and unmounting, take fusermount3 from fuse3.
  if(UNZUB_HAVE_FUSE)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
  endif()
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/release/deb_files.cmake)
endif()
include(CPack)
