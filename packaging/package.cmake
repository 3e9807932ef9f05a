# What `cmake --install` puts in place under its prefix and what the Debian
# package carries under /usr: the binary, the desktop entry, the AppStream
# metainfo, the icons in the hicolor theme and the window's module (the same files scripts/install
# puts under ~/.local), and the package's copyright and changelog.
set(VEXA_UI_DESKTOP "${CMAKE_CURRENT_SOURCE_DIR}/../ui/dist-desktop" CACHE PATH
  "The UI build's files for the desktop (icons)")
set(VEXA_PACKAGE_MAINTAINER "VEXA Home developers <home@vexa.dev>" CACHE STRING
  "The Maintainer field of the Debian package")
set(VEXA_LINUX "${CMAKE_CURRENT_SOURCE_DIR}/../packaging/linux")
set(VEXA_DEBIAN "${CMAKE_CURRENT_SOURCE_DIR}/../packaging/debian")
set(VEXA_IDENTIFIER dev.vexa.home)

install(TARGETS vexa-home RUNTIME DESTINATION bin)
# The window's module, which the binary looks for in ../lib/vexa-home/.
install(TARGETS vexa-home-window LIBRARY DESTINATION lib/vexa-home
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES "${VEXA_LINUX}/${VEXA_IDENTIFIER}.desktop" DESTINATION share/applications)
install(FILES "${VEXA_LINUX}/${VEXA_IDENTIFIER}.metainfo.xml" DESTINATION share/metainfo)
install(DIRECTORY "${VEXA_UI_DESKTOP}/icons/hicolor" DESTINATION share/icons)

# The changelog carries the project's version; Debian wants it compressed,
# without a name or time in the gzip header.
configure_file("${VEXA_DEBIAN}/changelog.in" "${CMAKE_CURRENT_BINARY_DIR}/changelog" @ONLY)
set(VEXA_CHANGELOG "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
add_custom_command(
  OUTPUT "${VEXA_CHANGELOG}"
  COMMAND gzip -9n -c "${CMAKE_CURRENT_BINARY_DIR}/changelog" > "${VEXA_CHANGELOG}"
  DEPENDS "${VEXA_DEBIAN}/changelog.in"
  VERBATIM)
add_custom_target(vexa_changelog ALL DEPENDS "${VEXA_CHANGELOG}")
install(FILES "${VEXA_DEBIAN}/copyright" "${VEXA_CHANGELOG}" DESTINATION share/doc/vexa-home)
install(FILES "${VEXA_DEBIAN}/lintian-overrides" DESTINATION share/lintian/overrides
  RENAME vexa-home)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa-home)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR VEXA)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dashboard that opens and runs your projects' tools in one click")
set(CPACK_PACKAGE_DESCRIPTION "\
VEXA Home keeps a developer's projects as pages of doors: cards that open an
editor on the project folder, start local services and wait for their ports,
run node scripts and exported flows, open links or hold notes. Each run's
output is shown live. Failed runs can retry, and webhooks report each run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: from the libraries the binary links to (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
