# The deb and rpm packages (make package): the install rules' tree under /usr,
# the program's library dependencies found by dpkg-shlibdeps and rpmbuild, and
# the services the launcher calls at run time, which no library link shows: a
# Secret Service for the accounts' keychain and the GStreamer plugins the
# window plays music with (the libav set only for AAC in M4A files). Links open
# through GIO, which the libraries bring; updates ask pkexec for the package
# manager. No maintainer script: the desktop's own triggers refresh the menu and
# icon caches.
set(CPACK_GENERATOR "DEB;RPM")
set(CPACK_PACKAGE_NAME ${CORVANEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvanel developers")
set(CPACK_PACKAGE_CONTACT ${CORVANEL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${CORVANEL_SUMMARY})
# Lines of at most 80 characters, as both package formats show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A launcher for Minecraft: Java Edition. Keep many game instances side by side,"
       "sign in with a Microsoft account, and let the launcher install the game, Java,"
       "Fabric and content from Modrinth for each of them; launch and watch the game,"
       "find out why it crashed, and import and export modpacks.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${CORVANEL_WEB_BASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": that section is for the games themselves.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gnome-keyring | keepassxc, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, pkexec")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Amusements/Games")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CORVANEL_MAINTAINER}")
set(CPACK_RPM_PACKAGE_URL ${CORVANEL_WEB_BASE})
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_REQUIRES "(gnome-keyring or keepassxc), gstreamer1-plugins-base, gstreamer1-plugins-good")
set(CPACK_RPM_PACKAGE_SUGGESTS "gstreamer1-plugin-libav, polkit")
# The system's folders belong to the system's own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/metainfo /usr/share/icons /usr/share/icons/hicolor /usr/share/doc)
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/icons/hicolor/scalable
     /usr/share/icons/hicolor/scalable/apps)
foreach(size IN LISTS CORVANEL_ICON_SIZES)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/icons/hicolor/${size}x${size}
       /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()

include(CPack)
