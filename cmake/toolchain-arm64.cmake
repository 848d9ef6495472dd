# 64-bit ARM (aarch64-linux-gnu), Debian's arm64.
set(TP_CROSS_TRIPLET aarch64-linux-gnu)
set(TP_CROSS_PROCESSOR aarch64)
set(TP_CROSS_QEMU qemu-aarch64-static)
set(TP_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
