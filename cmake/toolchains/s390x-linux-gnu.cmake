# Cross build for 64-bit IBM Z (s390x, big-endian) with Debian's cross
# compiler (g++-s390x-linux-gnu); the tests run under qemu-user:
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
#   cmake --build build-s390x && ctest --test-dir build-s390x
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(UNZUB_TARGET_TRIPLE s390x-linux-gnu)

set(CMAKE_C_COMPILER ${UNZUB_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${UNZUB_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${UNZUB_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The built programs (tests, fixture tools, unzub) run through qemu-user,
# which finds the target's C library under -L.
find_program(UNZUB_QEMU_S390X NAMES qemu-s390x-static qemu-s390x)
if(UNZUB_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UNZUB_QEMU_S390X} -L /usr/${UNZUB_TARGET_TRIPLE})
endif()
