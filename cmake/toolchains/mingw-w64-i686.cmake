# 32-bit Windows with Debian's MinGW-w64 cross tools (g++-mingw-w64-i686). Here the
# Windows API calling convention decorates exported names (Orvane_Run@8), which the
# library's module-definition file strips.
# Programs built here run under a 32-bit Wine (wine32) where the machine can execute
# 32-bit code; without one, only the DLL and its export check are built.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(ORVANE_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(ORVANE_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE32})
endif()
