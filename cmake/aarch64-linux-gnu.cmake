# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# libraries of Debian's arm64 architecture, installed beside the host's
# (dpkg --add-architecture arm64); the programs and tests run under qemu-user
# on those libraries, glibc's loader included. The cross sysroot must not be
# qemu's root (-L, QEMU_LD_PREFIX, /etc/qemu-binfmt/aarch64): its loader would
# meet the arm64 package's libc, a different build of glibc whose loader data
# lie 8 bytes elsewhere, and the first thread or fork spins for ever.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(TESSARY_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TESSARY_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the arm64 packages' files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} /)
# Qt's tools (moc, uic, rcc) are the host's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# The libraries' own dependencies are found where the arm64 packages put them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,/usr/lib/aarch64-linux-gnu:/lib/aarch64-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,/usr/lib/aarch64-linux-gnu:/lib/aarch64-linux-gnu")

# "-L /": the root is /, whatever QEMU_LD_PREFIX or /etc/qemu-binfmt say.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
