# Install rules and the Debian package (CPack). Included last, once every
# program's target is known.
include(GNUInstallDirs)

set(tp_programs testpanel)
if(TARGET audiocheck)
  list(APPEND tp_programs audiocheck)
endif()
install(TARGETS ${tp_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Each program's man page, written beside the others in docs/man.
foreach(program IN LISTS tp_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testpanel)
set(CPACK_PACKAGE_VENDOR "The audio-driver test panel developers")
set(CPACK_PACKAGE_CONTACT "The audio-driver test panel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio-driver test panel: speaker, microphone and full-duplex tests")
set(CPACK_PACKAGE_DESCRIPTION
    "A technician's panel for bringing up audio drivers: plays a known sound on the\n"
    "speaker, records the microphone and plays the recording back, and records while\n"
    "playing (full duplex), on a real ALSA sound card or a built-in virtual card.\n"
    "It runs in a window, in a terminal, or headless on a line protocol.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TP_DEBIAN_ARCH})
  # dpkg-shlibdeps must read the target's binaries and look in the target's
  # library folders: both follow the host architecture that dpkg is told.
  set(CPACK_TP_DEBIAN_ARCH ${TP_DEBIAN_ARCH})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackCrossArch.cmake)
endif()
include(CPack)
