# Desktop integration on Linux: the desktop entry, the software centres' entry
# (AppStream metainfo, named after the desktop entry it launches), and the
# icon in every size the theme has a folder for, named after the program as
# the entry's Icon= says.
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/blueform.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/blueform.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 256 128 64 48 32 16)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icon/mainicon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME blueform.png)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icon/mainicon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME blueform.svg)
