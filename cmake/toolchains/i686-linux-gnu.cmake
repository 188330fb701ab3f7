# Build for 32-bit x86 (i686) with Debian's cross compiler
# (g++-i686-linux-gnu), linked statically, so that the programs and the tests
# run on an x86-64 Linux machine as they are, without 32-bit libraries:
#
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
#   cmake --build build-i686 && ctest --test-dir build-i686
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(UNZUB_TARGET_TRIPLE i686-linux-gnu)

set(CMAKE_C_COMPILER ${UNZUB_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${UNZUB_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${UNZUB_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
