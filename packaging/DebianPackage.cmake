# The Debian package of the program, built by CPack from what `cmake --install`
# lays out: its dependencies come from dpkg-shlibdeps, the binary is stripped,
# and every folder and file has the modes Debian expects.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "glimmerbox-desktop")
set(CPACK_PACKAGE_VENDOR "${GLIMMERBOX_PACKAGE_COPYRIGHT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshot uploader for the Glimmerbox service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Glimmerbox Desktop watches the folder where screenshots are saved and
uploads every new screenshot to the user's Glimmerbox account. The user
signs in with Google in the web browser or with an email address and
password. Screenshots are recompressed before upload when that saves
space; older ones wait in a review queue. A tray icon keeps the uploads
going while the window is closed.")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${GLIMMERBOX_DEBIAN_REVISION}")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMMERBOX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
if(GLIMMERBOX_WEBSITE_URL MATCHES "^https://")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${GLIMMERBOX_WEBSITE_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
