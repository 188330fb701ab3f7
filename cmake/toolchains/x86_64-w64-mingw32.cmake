# Cross-builds unzub.exe for 64-bit Windows with Debian's mingw-w64 (the
# "-posix" thread variant, whose C++ runtime has std::thread and friends).
# The program is linked statically: it needs no DLL beside it.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#   cmake --build build-windows --target unzub
#
# Tests run under wine when it is installed (wine64 headless, with a wine
# prefix of its own inside the build folder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(UNZUB_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${UNZUB_MINGW_TRIPLE}-gcc-posix ${UNZUB_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${UNZUB_MINGW_TRIPLE}-g++-posix ${UNZUB_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${UNZUB_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${UNZUB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: libgcc, libstdc++ and winpthread go into the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine runs the built programs for the tests (cmake/wine-run: headless, in a
# wine prefix of the build's own).
find_program(UNZUB_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(UNZUB_WINE)
  get_filename_component(UNZUB_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UNZUB_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
