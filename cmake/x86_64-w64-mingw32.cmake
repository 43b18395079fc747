# 64-bit Windows with Debian's MinGW-w64 cross compiler (g++-mingw-w64-x86-64)
# in its POSIX thread model, whose std::mutex GoogleTest needs; the programs and
# tests run under Wine. The libraries Debian ships no MinGW build of come from
# scripts/build-windows-deps, whose prefix is TESSARY_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(TESSARY_WINDOWS_DEPS "" CACHE PATH "The prefix scripts/build-windows-deps printed")
set(CMAKE_FIND_ROOT_PATH ${TESSARY_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${TESSARY_WINDOWS_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${TESSARY_WINDOWS_DEPS}/lib/pkgconfig:${TESSARY_WINDOWS_DEPS}/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} /)
# Qt's tools (moc, uic, rcc) are the host's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Debian keeps the 64-bit loader out of PATH; the wine wrapper would ask for wine32.
find_program(TESSARY_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TESSARY_WINE NAMES wine64 wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARY_WINE})
