# Every web service the launcher talks to is a build setting, so tests and
# private builds can point the program elsewhere. Defaults are the public
# services; the maker's own services have no public address, so they default to
# placeholders under .invalid that fail loudly instead of reaching a stranger.
set(CORVANEL_VERSION_MANIFEST_URL "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json" CACHE STRING "Mojang version manifest")
set(CORVANEL_RESOURCES_BASE "https://resources.download.minecraft.net" CACHE STRING "Mojang asset objects")
set(CORVANEL_LIBRARIES_BASE "https://libraries.minecraft.net" CACHE STRING "Mojang libraries")
set(CORVANEL_SESSION_SERVER "https://sessionserver.mojang.com" CACHE STRING "Mojang session server")
set(CORVANEL_TEXTURES_BASE "https://textures.minecraft.net" CACHE STRING "Mojang textures")
set(CORVANEL_FABRIC_META "https://meta.fabricmc.net/v2" CACHE STRING "Fabric meta service API base")
set(CORVANEL_FABRIC_MAVEN "https://maven.fabricmc.net" CACHE STRING "Fabric maven")
set(CORVANEL_ADOPTIUM_API "https://api.adoptium.net" CACHE STRING "Adoptium API")
set(CORVANEL_MODRINTH_API "https://api.modrinth.com/v2" CACHE STRING "Modrinth API")
set(CORVANEL_MRPACK_HOSTS "cdn.modrinth.com;github.com;raw.githubusercontent.com;gitlab.com" CACHE STRING "Hosts a modpack may download from")
set(CORVANEL_MS_LOGIN "https://login.microsoftonline.com" CACHE STRING "Microsoft identity platform")
set(CORVANEL_XBOX_USER_AUTH "https://user.auth.xboxlive.com" CACHE STRING "Xbox Live user authentication")
set(CORVANEL_XSTS_AUTH "https://xsts.auth.xboxlive.com" CACHE STRING "Xbox Live XSTS")
set(CORVANEL_MINECRAFT_SERVICES "https://api.minecraftservices.com" CACHE STRING "Minecraft services")
set(CORVANEL_CURSEFORGE_WEB_HOST "www.curseforge.com" CACHE STRING "CurseForge web site, named to players for downloads only it may serve")
set(CORVANEL_SPOTIFY_OEMBED "https://open.spotify.com/oembed" CACHE STRING "Spotify oEmbed")
set(CORVANEL_MS_CLIENT_ID "00000000-0000-0000-0000-000000000000" CACHE STRING "Microsoft application (client) id")
set(CORVANEL_ONLINE_BASE "https://online.corvanel.invalid" CACHE STRING "The maker's online service (placeholder)")
set(CORVANEL_UPDATE_BASE "https://updates.corvanel.invalid" CACHE STRING "The maker's update service (placeholder)")
set(CORVANEL_PRESENCE_CONFIG_URL "https://www.corvanel.invalid/presence.json" CACHE STRING "Discord presence configuration (placeholder)")
set(CORVANEL_UPDATER_PUBKEY "" CACHE STRING "minisign public key (base64) that signs updates")
set(CORVANEL_CA_FILE "" CACHE STRING "Extra CA bundle for the HTTP client (tests only)")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.hpp.in ${CMAKE_BINARY_DIR}/generated/build_config.hpp @ONLY)
