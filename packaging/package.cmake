# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of everything `cmake --install` puts in place, made
# from the built tree by CPack (`make package`). Its dependencies are those
# dpkg-shlibdeps finds for the programs' shared libraries.
# Debian wants the licence beside every package's documentation.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvenor RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tolvenor developers")
set(CPACK_PACKAGE_CONTACT "The Tolvenor developers <tolvenor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn whole folders of JPEG photos at once")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvenor turns every JPEG photo of a folder tree by a quarter turn, a half turn or any whole number of degrees, losslessly where the picture allows, keeping the camera data; a window and a command-line tool, tolvenor-cli, over one engine.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tolvenor.example.org/")
# The programs look for their help page under the prefix they were built
# for, so the package uses that prefix too.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The help page and "View Result" open through the desktop's handler.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
