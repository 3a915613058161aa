# Installation and the Debian package: the four programs, the default show,
# man pages, the menu entry, metainfo and icons, under one application ID.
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

install(TARGETS tessaloc tessaloc-capture tessaloc-pack tessaloc-makedemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds it as ../share/tessaloc/show from its own folder.
install(FILES ${PROJECT_BINARY_DIR}/show/VELTRA.DAT ${PROJECT_BINARY_DIR}/show/MURANE.MOD
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaloc/show)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/tessaloc.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/tessaloc-capture.1 ${PROJECT_SOURCE_DIR}/packaging/man/tessaloc-pack.1
              ${PROJECT_SOURCE_DIR}/packaging/man/tessaloc-makedemo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TESSALOC_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${TESSALOC_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# cmake --build build --target package: build/tessaloc_VERSION_ARCH.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaloc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaloc developers")
set(CPACK_PACKAGE_CONTACT "The Tessaloc developers <tessaloc@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "early-1990s DOS audiovisual show on an emulated PC")
set(CPACK_PACKAGE_DESCRIPTION "Full-screen VGA pictures and animations (IFF pictures, IFF ANIM, FLI) with \
palette fades over a MOD soundtrack, run on a small deterministic emulated PC: in a window with sound \
(tessaloc), or headless for frame logs, PNG frames, WAV and video (tessaloc-capture). Comes with an \
original default show and tools to build your own (tessaloc-pack, tessaloc-makedemo).")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --video hands the frames to ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
