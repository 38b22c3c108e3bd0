# The Debian package: `cpack -G DEB` in a Release build tree. It ships the install rules' files
# under /usr and no caches: desktop-file-utils' and the icon theme's own triggers build those on
# the machine it is installed on. It has no maintainer scripts, so removing it leaves every
# user's settings and downloads alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane-downloader)
set(CPACK_PACKAGE_VERSION ${TORVANE_VERSION})
set(CPACK_PACKAGE_VENDOR "${TORVANE_DEVELOPER_NAME}")
set(CPACK_PACKAGE_CONTACT "${TORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download client for the purchases of a file-sharing service")
# Each line is a line of the control file's description: at most 79 characters (lintian).
set(CPACK_PACKAGE_DESCRIPTION "The web site hands a purchase over through the torvanedwformac: link
scheme; the client downloads its files one after another, with pause and
resume, and places each finished file in a folder named after the item.")
# Installs through DESTDIR, so the rules see the real prefix (/usr) and know the tree is staged.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TORVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot see: the icon and SVG plugins, Korean glyphs, the web engine's helper
# process and the X11/Wayland platform plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6svg6, fonts-noto-cjk | fonts-nanum, libqt6webenginecore6-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR "")
include(CPack)
