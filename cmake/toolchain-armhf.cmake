# 32-bit ARM with hardware floating point (arm-linux-gnueabihf), Debian's armhf.
set(TP_CROSS_TRIPLET arm-linux-gnueabihf)
set(TP_CROSS_PROCESSOR armv7l)
set(TP_CROSS_QEMU qemu-arm-static)
set(TP_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
