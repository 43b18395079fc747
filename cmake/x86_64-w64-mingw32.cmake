# 64-bit Windows with Debian's MinGW-w64 cross compiler (g++-mingw-w64-x86-64)
# in its POSIX thread model, whose std::mutex GoogleTest needs; the programs and
# tests run under Wine. Linked statically, so that no runtime DLL has to be
# found next to them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Debian keeps the 64-bit loader out of PATH; the wine wrapper would ask for wine32.
find_program(TESSARY_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TESSARY_WINE NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARY_WINE})
