# The window application installed as a Linux desktop program (cmake
# --install): the program in bin, its shipped home files, a desktop entry,
# the file types of its databases and workspaces, its icon in the hicolor
# theme and AppStream metadata; and the Debian package of the same
# installation (cpack -G DEB).
set(KEL_APP_ID "com.zo_rak.Razezira")
set(kel_desktop "${PROJECT_SOURCE_DIR}/desktop")
set(kel_share "${CMAKE_INSTALL_DATADIR}")

install(DIRECTORY "${KEL_DATA_HOME}/" DESTINATION "${kel_share}/${KEL_INSTALL_NAME}/home")
install(FILES "${kel_desktop}/${KEL_APP_ID}.desktop" DESTINATION "${kel_share}/applications")
install(FILES "${kel_desktop}/${KEL_APP_ID}.xml" DESTINATION "${kel_share}/mime/packages")
install(FILES "${kel_desktop}/${KEL_APP_ID}.metainfo.xml" DESTINATION "${kel_share}/metainfo")

# The application's own picture, as drawn and in the fixed sizes of the
# icon theme, rendered from it by the build.
set(kel_app_svg "${PROJECT_SOURCE_DIR}/src/kel3/icons/128.svg")
install(FILES "${kel_app_svg}" DESTINATION "${kel_share}/icons/hicolor/scalable/apps"
        RENAME "${KEL_APP_ID}.svg")
find_program(KEL_RSVG_CONVERT rsvg-convert REQUIRED)
set(kel_pngs "")
foreach(size 16 22 24 32 48 64 128 256)
  set(png "${PROJECT_BINARY_DIR}/icons/${size}x${size}/${KEL_APP_ID}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/icons/${size}x${size}"
    COMMAND "${KEL_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${kel_app_svg}"
    DEPENDS "${kel_app_svg}"
    VERBATIM)
  list(APPEND kel_pngs "${png}")
  install(FILES "${png}" DESTINATION "${kel_share}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(desktop_icons ALL DEPENDS ${kel_pngs})

set(CPACK_PACKAGE_NAME "${KEL_INSTALL_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tarnel")
set(CPACK_PACKAGE_CONTACT "Tarnel")

# The package's documents, where Debian keeps them: the copyright of what it
# ships (the GeoNames data's licence among it) and the changelog, compressed.
set(kel_doc "${kel_share}/doc/${KEL_INSTALL_NAME}")
install(FILES "${kel_desktop}/copyright" DESTINATION "${kel_doc}")
configure_file("${kel_desktop}/changelog.in" "${PROJECT_BINARY_DIR}/doc/changelog" @ONLY)
find_program(KEL_GZIP gzip REQUIRED)
set(kel_changelog "${PROJECT_BINARY_DIR}/doc/changelog.gz")
add_custom_command(OUTPUT "${kel_changelog}"
  COMMAND "${KEL_GZIP}" -9 -n -f -k "${PROJECT_BINARY_DIR}/doc/changelog"
  DEPENDS "${PROJECT_BINARY_DIR}/doc/changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS "${kel_changelog}")
install(FILES "${kel_changelog}" DESTINATION "${kel_doc}")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "databases of historical and biographical facts on a timeline")
set(CPACK_PACKAGE_DESCRIPTION
    "ZO-RAK Razezira keeps persons, events, works, relations, locations and pictures \
in databases of its own and shows them as a zoomable timeline, a genealogical tree, \
a location map and HTML pages. It imports and exports GEDCOM 5.5.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zo-rak.com")
# The libraries the program links, found by dpkg-shlibdeps; beside them what
# it loads or starts by name: Qt's image readers and the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, xdg-utils")
# The program without its symbol tables, as Debian ships programs.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
