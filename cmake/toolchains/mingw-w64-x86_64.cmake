# 64-bit Windows with Debian's MinGW-w64 cross tools (g++-mingw-w64-x86-64).
#   cmake -S tests/windows -B build/windows-x86_64 --toolchain $PWD/cmake/toolchains/mingw-w64-x86_64.cmake
# Programs built here run on Linux under Wine (wine64), which CTest uses as the emulator.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(ORVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(ORVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE64})
endif()
