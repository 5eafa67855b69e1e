# The installed form: `cmake --install build --prefix /usr` puts the program and the files it
# reads into lib/warden/, its launcher into bin/, and the desktop entry, icons, AppStream data,
# manual page and package documents where a Linux desktop looks for them. `cpack -G DEB` in the
# build folder packs the same tree into a .deb.

# Installing (and packing) builds nothing by itself: scripts/package.sh builds what the package
# holds, so the tests need not be built for it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(WARDEN_APP_ID "io.github.warden.Warden"
    CACHE STRING "Desktop file ID and AppStream ID of the installed program")
set(WARDEN_PROGRAM_DIR lib/warden)
set(_package ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_package})

install(TARGETS Warden RUNTIME DESTINATION ${WARDEN_PROGRAM_DIR})
# dlopen()ed by file name from the program folder; no executable bit, as for any shared object.
install(TARGETS Facet LIBRARY DESTINATION ${WARDEN_PROGRAM_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES
    ${CMAKE_SOURCE_DIR}/res/help/help.html
    ${CMAKE_SOURCE_DIR}/res/help/readme.html
    ${CMAKE_SOURCE_DIR}/res/sounds/TakePhoto.wav
    ${CMAKE_BINARY_DIR}/faceS_20_20.xml
    ${CMAKE_SOURCE_DIR}/res/package/Warden.installed
    DESTINATION ${WARDEN_PROGRAM_DIR})

# bin/warden is a relative link, so the tree works under any prefix and DESTDIR.
install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(REMOVE \"\${_bin}/warden\")
    file(CREATE_LINK ../${WARDEN_PROGRAM_DIR}/Warden \"\${_bin}/warden\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/warden -> ../${WARDEN_PROGRAM_DIR}/Warden\")
")

# The menu entry starts the launcher found on the search path.
set(WARDEN_DESKTOP_EXEC warden)
set(WARDEN_DESKTOP_TRYEXEC warden)
set(WARDEN_DESKTOP_ICON ${WARDEN_APP_ID})
configure_file(${CMAKE_SOURCE_DIR}/res/Warden.desktop.in ${_package}/${WARDEN_APP_ID}.desktop
    @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/package/warden.metainfo.xml.in
    ${_package}/${WARDEN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_package}/${WARDEN_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_package}/${WARDEN_APP_ID}.metainfo.xml DESTINATION share/metainfo)

install(FILES ${CMAKE_SOURCE_DIR}/res/icons/warden.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME ${WARDEN_APP_ID}.svg)
foreach(size 48 128 256)
    if(size EQUAL 48)
        set(_png ${CMAKE_SOURCE_DIR}/res/icons/warden.png)
    else()
        set(_png ${CMAKE_SOURCE_DIR}/res/icons/warden-${size}.png)
    endif()
    install(FILES ${_png} DESTINATION share/icons/hicolor/${size}x${size}/apps
        RENAME ${WARDEN_APP_ID}.png)
endforeach()

# Debian wants the manual page and the changelog compressed, reproducibly (no name, no time).
find_program(WARDEN_GZIP gzip REQUIRED)
foreach(doc warden.1 changelog)
    add_custom_command(OUTPUT ${_package}/${doc}.gz
        COMMAND ${WARDEN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/res/package/${doc} > ${_package}/${doc}.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/res/package/${doc})
endforeach()
add_custom_target(warden_package_files ALL DEPENDS ${_package}/warden.1.gz ${_package}/changelog.gz)
install(FILES ${_package}/warden.1.gz DESTINATION share/man/man1)
install(FILES ${_package}/changelog.gz ${CMAKE_SOURCE_DIR}/res/package/copyright
    DESTINATION share/doc/warden)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME warden)
set(CPACK_PACKAGE_VENDOR "The Warden developers")
set(CPACK_PACKAGE_CONTACT "Warden developers <warden@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera surveillance recorder")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Warden turns the cameras of a PC into an unattended recorder: one window
shows every selected camera live in a grid with the date and time printed
into each picture, and every camera is recorded into AVI files in segments
of a chosen number of hours, one folder per day. It takes V4L2 cameras,
network cameras and video files, takes photos, circles faces, deletes the
oldest recordings while the disk is low and can start at log-on hidden
behind a tray icon. The user interface is Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read at run time, not linked: the X platform plugin, the CJK font of the Chinese interface and
# Qt's own Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xdg-user-dirs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
