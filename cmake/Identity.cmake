# Who the program is, in one place: the window's configuration, the desktop
# entry, the AppStream data and the packages all read these.
set(CORVANEL_PRODUCT_NAME "Corvanel Client" CACHE STRING "Product name: the window title and the menu entry")
set(CORVANEL_APP_ID "net.corvanel.Client"
    CACHE STRING "Application id: the single instance on the session bus, the desktop entry, the icons")
set(CORVANEL_PACKAGE_NAME "corvanel" CACHE STRING "Package and program file name")
set(CORVANEL_DESCRIPTION "Corvanel Client launcher"
    CACHE STRING "The package description: the window configuration's identity, the menu entry's comment")
set(CORVANEL_SUMMARY "Keep many Minecraft instances side by side and play them"
    CACHE STRING "What the program does, in a line: the packages' synopsis and the AppStream summary")
set(CORVANEL_RELEASE_DATE "2026-12-18" CACHE STRING "Date of this version's release (YYYY-MM-DD)")
set(CORVANEL_MAINTAINER "Corvanel developers <packages@corvanel.invalid>" CACHE STRING "Maintainer of the packages")
# The application icon's sizes in pixels, besides its scalable picture.
set(CORVANEL_ICON_SIZES 16 24 32 48 64 128 256 512)
