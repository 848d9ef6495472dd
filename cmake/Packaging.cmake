# Install rules and the Debian package (CPack). Included last, once every
# program's target is known.
include(GNUInstallDirs)

set(tp_programs testpanel)
if(TARGET audiocheck)
  list(APPEND tp_programs audiocheck)
endif()
install(TARGETS ${tp_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window and terminal front-ends, which testpanel opens from there.
install(TARGETS ${TP_FRONTEND_MODULES} LIBRARY DESTINATION ${TP_MODULE_INSTALL_DIR})

# Files installed compressed, as Debian wants man pages and changelogs:
# gzip -9n, so the same input gives the same bytes.
set(tp_compressed ${CMAKE_BINARY_DIR}/compressed)
function(tp_install_compressed source name destination)
  set(output ${tp_compressed}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tp_compressed}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  add_custom_target(tp_compress_${name} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
  # Made with the programs: a build of the programs alone can be packaged.
  foreach(program IN LISTS tp_programs)
    add_dependencies(${program} tp_compress_${name})
  endforeach()
endfunction()

# Each program's man page, written beside the others in docs/man.
foreach(program IN LISTS tp_programs)
  tp_install_compressed(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The changelog's newest entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog tp_changelog_head LIMIT_COUNT 1)
if(NOT tp_changelog_head MATCHES "^testpanel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with \"${tp_changelog_head}\", not version ${PROJECT_VERSION}")
endif()
tp_install_compressed(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR})

# The README with what it links to (docs/, the LAVA definition), so that
# the installed copy's links work; the licence as Debian reads it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        PATTERN man EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/lava DESTINATION ${CMAKE_INSTALL_DOCDIR}/contrib)

# The window front-end in the desktop's menus, with the panel's icon.
install(FILES ${PROJECT_SOURCE_DIR}/contrib/desktop/testpanel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
add_dependencies(testpanel tp_desktop_icons)
foreach(size 32x32 16x16)
  install(FILES ${TP_DESKTOP_ICON_DIR}/${size}/testpanel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testpanel)
set(CPACK_PACKAGE_VENDOR "The audio-driver test panel developers")
set(CPACK_PACKAGE_CONTACT "The audio-driver test panel developers <maintainers@users.noreply.c-seed-550b73a0.example>")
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
