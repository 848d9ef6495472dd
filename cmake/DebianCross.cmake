# Cross-building on Debian with its cross compilers and multiarch libraries
# (the :arm64 / :armhf development packages in /usr/lib/<triplet>), no sysroot.
# A toolchain file sets TP_CROSS_TRIPLET, TP_CROSS_PROCESSOR, TP_CROSS_QEMU and
# TP_DEBIAN_ARCH, then includes this file.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TP_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${TP_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TP_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TP_CROSS_TRIPLET})

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TP_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TP_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Debian's FLTK package finds its libraries by asking dpkg-architecture.
set(ENV{DEB_HOST_MULTIARCH} ${TP_CROSS_TRIPLET})

# Target programs (tests, test discovery) run under QEMU's user-mode
# emulator with the target's loader and libraries; no binfmt needed. The
# libraries the programs link are the multiarch ones (libc6:arm64 ...), under
# /: the loader must be theirs, not the cross toolchain's copy in
# /usr/<triplet>, whose glibc build differs, so that threads hang at start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TP_CROSS_QEMU} -L /)
