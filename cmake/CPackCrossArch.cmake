# Read by cpack at packaging time: dpkg-shlibdeps takes the host architecture
# from the environment, and with it the target's objdump and library paths.
set(ENV{DEB_HOST_ARCH} ${CPACK_TP_DEBIAN_ARCH})
