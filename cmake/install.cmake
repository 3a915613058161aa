# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package: the four programs, the default show,
# man pages, changelog and copyright, the menu entry, metainfo and icons,
# under one application ID.
include(GNUInstallDirs)

set(TESSALOC_APP_ID io.github.tessaloc.Tessaloc)
set(TESSALOC_ICON_SIZES 48 64 128 256)

# Icons from the project's own generator.
set(TESSALOC_ICONS)
foreach(size ${TESSALOC_ICON_SIZES})
  set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${TESSALOC_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND tessaloc-makedemo --icon ${size} ${icon}
    DEPENDS tessaloc-makedemo
    COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND TESSALOC_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${TESSALOC_ICONS})

configure_file(${PROJECT_SOURCE_DIR}/packaging/${TESSALOC_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${TESSALOC_APP_ID}.metainfo.xml @ONLY)

set(TESSALOC_PROGRAMS tessaloc tessaloc-capture tessaloc-pack tessaloc-makedemo)
install(TARGETS ${TESSALOC_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) also drops
# the compilers' version strings, as Debian's own packages do.
foreach(program ${TESSALOC_PROGRAMS})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR \"could not strip ${program}: \${stripped}\")
  endif()
endif()")
endforeach()

# The program finds it as ../share/tessaloc/show from its own folder.
install(FILES ${PROJECT_BINARY_DIR}/show/VELTRA.DAT ${PROJECT_BINARY_DIR}/show/MURANE.MOD
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaloc/show)

# Man pages and the changelog go in as Debian has them: gzip -9n, so that the
# same sources give the same bytes (no name, no time stamp in the header).
find_program(TESSALOC_GZIP gzip REQUIRED)
function(tessaloc_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TESSALOC_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/doc)
set(TESSALOC_MAN_PAGES tessaloc tessaloc-capture tessaloc-pack tessaloc-makedemo)
set(TESSALOC_GZIPPED)
foreach(page ${TESSALOC_MAN_PAGES})
  set(gzipped ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  tessaloc_gzip(${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 ${gzipped})
  list(APPEND TESSALOC_GZIPPED ${gzipped})
  install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# A native package: its own changelog, whose first entry is this version.
set(TESSALOC_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${TESSALOC_CHANGELOG} changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^tessaloc \\(([^)]+)\\) ")
  message(FATAL_ERROR "${TESSALOC_CHANGELOG}: the first line is not an entry 'tessaloc (VERSION) ...': ${changelogTop}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${TESSALOC_CHANGELOG}: the newest entry is version ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TESSALOC_CHANGELOG})
tessaloc_gzip(${TESSALOC_CHANGELOG} ${PROJECT_BINARY_DIR}/doc/changelog.gz)
list(APPEND TESSALOC_GZIPPED ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(tessaloc_docs ALL DEPENDS ${TESSALOC_GZIPPED})
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSALOC_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${TESSALOC_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# cmake --build build --target package: build/tessaloc_VERSION_ARCH.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaloc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaloc developers")
set(CPACK_PACKAGE_CONTACT "The Tessaloc developers <tessaloc@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "early-1990s DOS audiovisual show on an emulated PC")
# One paragraph, its lines under 80 columns as the control file shows them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Full-screen VGA pictures and animations (IFF pictures, IFF ANIM, FLI) with\n"
  "palette fades over a MOD soundtrack, run on a small deterministic emulated\n"
  "PC: in a window with sound (tessaloc), or headless for frame logs, PNG\n"
  "frames, WAV and video (tessaloc-capture). Comes with an original default\n"
  "show and tools to build your own (tessaloc-pack, tessaloc-makedemo).")
# A player of pictures and music, like the menu entry's AudioVideo;Player.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --video hands the frames to ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
