# Installing the program as a desktop application, and its Debian package:
#   cmake --install build --prefix P     P/bin/nuvaro, its core layers in P/lib/nuvaro (shared
#                                        layers only), P/share/applications/Nuvaro.desktop and
#                                        the icon in P/share/icons/hicolor
#   cpack -G DEB (in the build folder)   nuvaro_<version>_<arch>.deb, installed under /usr
include(GNUInstallDirs)

set(NUVARO_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/nuvaro)
install(TARGETS nuvaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The core layers are the program's own libraries: beside it, found through its run path.
set_target_properties(nuvaro PROPERTIES INSTALL_RPATH "$ORIGIN/../${NUVARO_PRIVATE_LIBDIR}")
get_property(nuvaro_layers GLOBAL PROPERTY NUVARO_LAYERS)
foreach(layer IN LISTS nuvaro_layers)
  get_target_property(layer_type ${layer} TYPE)
  if(layer_type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${layer} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${layer} LIBRARY DESTINATION ${NUVARO_PRIVATE_LIBDIR})
  endif()
endforeach()

set(NUVARO_ICON_DIR ${PROJECT_SOURCE_DIR}/client-desktop/icons/hicolor)
install(DIRECTORY ${NUVARO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/qml/imports/com/desktop/target/images/app_icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME nuvaro.svg)
# The entry is written for the prefix given at install time (--prefix, or the package's /usr).
install(CODE "set(NUVARO_DESKTOP_ENTRY \"${PROJECT_SOURCE_DIR}/client-desktop/Nuvaro.desktop\")
  set(NUVARO_DESKTOP_ENTRY_WORK \"${PROJECT_BINARY_DIR}/desktop-entry\")
  set(NUVARO_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(NUVARO_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/NuvaroInstallDesktopEntry.cmake)

# The package: the program's version, the libraries it links (dpkg-shlibdeps) and what it needs
# at run time besides them (the list scripts/install-deps.sh installs).
file(STRINGS ${PROJECT_SOURCE_DIR}/client-desktop/src/platform/appinfo.cpp nuvaro_version_lines
  REGEX "^    return QStringLiteral\\(\"[0-9]+\\.[0-9]+\\.[0-9]+\"\\);")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" NUVARO_APP_VERSION "${nuvaro_version_lines}")
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh --runtime-packages
  OUTPUT_VARIABLE nuvaro_runtime_packages OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh ${PROJECT_SOURCE_DIR}/client-desktop/src/platform/appinfo.cpp)
string(REPLACE "\n" ", " nuvaro_runtime_depends "${nuvaro_runtime_packages}")

set(CPACK_PACKAGE_NAME nuvaro)
set(CPACK_PACKAGE_VENDOR "NUVARO LABS")
set(CPACK_PACKAGE_VERSION ${NUVARO_APP_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nuvaro Messenger, end-to-end encrypted messaging")
set(CPACK_PACKAGE_DESCRIPTION "The desktop client of the Nuvaro end-to-end encrypted messaging \
service: chats, groups and channels, files, images and voice messages, and calls.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "NUVARO LABS <packages@nuvaro.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${NUVARO_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${nuvaro_runtime_depends}")
set(CPACK_GENERATOR DEB)
include(CPack)
