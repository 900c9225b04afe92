// Every back-end command as the interface calls it: method name, command name, and the
// parameters in call order. A parameter is sent under its own name; "= null" or "= 0"
// is what a left-out parameter becomes, and one with no default is left out of the
// object entirely. "trim" marks text the back end expects without surrounding blanks.
// TASK marks the commands that answer at once with a task id.

const TASK = true;

export const commandTable = [
  // Application core
  ['ready', 'app_ready', ''],
  ['appInfo', 'app_info', ''],
  ['getSettings', 'get_settings', ''],
  ['setSettings', 'set_settings', 'settings'],
  ['acceptTerms', 'accept_terms', 'version'],
  ['checkUpdate', 'check_update', ''],
  ['installUpdate', 'install_update', 'tag'],
  ['listReleases', 'list_releases', ''],
  ['thirdPartyNotices', 'third_party_notices', ''],

  // Instances
  ['listInstances', 'list_instances', ''],
  ['getInstance', 'get_instance', 'id'],
  ['createInstance', 'create_instance', 'req', TASK],
  ['deleteInstance', 'delete_instance', 'id'],
  ['updateInstance', 'update_instance', 'id, patch'],
  ['setSynced', 'set_synced', 'id, kind, on'],
  ['setInstanceIcon', 'set_instance_icon', 'id, path'],
  ['setFavorite', 'set_favorite', 'id, favorite'],
  ['duplicateInstance', 'duplicate_instance', 'id'],
  ['dismissCrash', 'dismiss_crash', 'id'],
  ['deleteFpsResult', 'delete_fps_result', 'id, atMs'],
  ['installProject', 'install_project', 'id, projectId, title, kind, versionId = null', TASK],

  // Game installation
  ['minecraftVersions', 'minecraft_versions', ''],
  ['repairInstance', 'repair_instance', 'id', TASK],
  ['fabricVersions', 'fabric_versions', 'id'],
  ['setFabricLoader', 'set_fabric_loader', 'id, version', TASK],
  ['javaRuntimes', 'java_runtimes', ''],
  ['installJava', 'install_java', 'major', TASK],

  // Accounts, sign-in, skins and capes
  ['listAccounts', 'list_accounts', ''],
  ['addAccount', 'add_account', '', TASK],
  ['setActiveAccount', 'set_active_account', 'uuid'],
  ['removeAccount', 'remove_account', 'uuid'],
  ['skinProfile', 'skin_profile', ''],
  ['skinLibrary', 'skin_library', ''],
  ['skinAdd', 'skin_add', 'path, name, variant'],
  ['skinUse', 'skin_use', 'id, variant'],
  ['skinReset', 'skin_reset', ''],
  ['skinSetVariant', 'skin_set_variant', 'variant'],
  ['skinRemove', 'skin_remove', 'id'],
  ['skinImage', 'skin_image', 'kind, id'],
  ['officialCape', 'official_cape', 'capeId'],
  ['capeSave', 'cape_save', 'dataUrl, name, frameMs = null'],
  ['capeSetActive', 'cape_set_active', 'id'],
  ['capeRemove', 'cape_remove', 'id'],

  // Launching and the game session
  ['jumpIn', 'jump_in', ''],
  ['pingServer', 'ping_server', 'ip'],
  ['playInto', 'play_into', 'id, server, world'],
  ['launch', 'launch_instance', 'id'],
  ['stop', 'stop_instance', 'id'],
  ['gameLog', 'game_log', 'id'],
  ['instantCool', 'instant_cool', ''],
  ['instantWarm', 'instant_warm', ''],
  ['runFpsBench', 'run_fps_bench', 'id'],
  ['openCrashReport', 'open_crash_report', 'id'],
  ['disableModAndRetry', 'disable_mod_and_retry', 'id, file'],

  // Content
  ['listContent', 'list_content', 'id'],
  ['identifyContent', 'identify_content', 'id'],
  ['setContentEnabled', 'set_content_enabled', 'id, kind, file, enabled'],
  ['removeContent', 'remove_content', 'id, kind, file'],
  ['checkUpdates', 'check_updates', 'id'],
  ['applyUpdates', 'apply_updates', 'id, files', TASK],
  ['updateAll', 'update_all', 'id, files', TASK],
  ['setFrozen', 'set_frozen', 'id, file, projectId, frozen'],
  ['checkMods', 'check_mods', 'id'],
  ['search', 'search', 'query, kind, minecraft, sort, offset'],
  ['browseSearch', 'browse_search', 'query trim, kind, minecraft, sort, offset'],
  ['searchModpacks', 'search_modpacks', 'query, offset = 0'],
  ['projectVersions', 'project_versions', 'projectId, kind, minecraft'],
  ['installDatapack', 'install_datapack', 'id, projectId, title, world, versionId = null', TASK],

  // Modpacks, import, export and backups
  ['installModpack', 'install_modpack', 'projectId, title', TASK],
  ['inspectFile', 'inspect_file', 'path'],
  ['inspectImport', 'inspect_import', 'path'],
  ['importSources', 'import_sources', ''],
  ['importInstance', 'import_instance', 'from, launcher, options', TASK],
  ['exportInstance', 'export_instance', 'id, options, path', TASK],
  ['rollbackMods', 'rollback_mods', 'id, backupId'],

  // Game options, presets, files and storage
  ['applyPreset', 'apply_preset', 'id, preset'],
  ['settingsSources', 'settings_sources', 'id'],
  ['compareSettings', 'compare_settings', 'id, path, launcher'],
  ['copySettings', 'copy_settings', 'id, path, keys'],
  // Exactly one source is set; the other key still goes out, as null.
  ['transferSettings', 'transfer_settings', 'id, fromId = null, fromPath = null, parts'],
  ['pcInfo', 'pc_info', ''],
  ['gpuPreference', 'gpu_preference', ''],
  ['setGpuPreference', 'set_gpu_preference', 'fast'],
  ['listFiles', 'list_files', 'id, folder'],
  ['addFiles', 'add_files', 'id, paths'],
  ['recycleFile', 'recycle_file', 'id, folder, name'],
  ['folderSummary', 'folder_summary', 'id'],
  ['revealFile', 'reveal_file', 'id, folder, name'],
  ['openFolder', 'open_folder', 'id = null, sub = null'],
  ['listScreenshots', 'list_screenshots', ''],
  ['storageScan', 'storage_scan', ''],
  ['storageClean', 'storage_clean', 'groups'],
  ['imageDataUrl', 'image_data_url', 'path'],

  // Styles and Studio
  ['brandTextures', 'brand_textures', ''],
  ['studioState', 'studio_state', ''],
  ['studioChoose', 'studio_choose', 'slot, source'],
  ['studioPreview', 'studio_preview', 'slot, source'],
  ['studioTextures', 'studio_textures', 'query'],
  ['studioImport', 'studio_import', 'path'],
  ['studioPack', 'studio_pack', 'project, title'],
  ['studioLocalPacks', 'studio_local_packs', ''],
  ['studioApply', 'studio_apply', 'id'],
  ['studioOpenPacksmc', 'studio_open_packsmc', ''],

  // Friends, sharing and Spotify
  ['friendsGet', 'friends_get', ''],
  ['friendRequest', 'friend_request', 'name trim'],
  ['friendAccept', 'friend_accept', 'uuid'],
  ['friendRemove', 'friend_remove', 'uuid'],
  ['shareSend', 'share_send', 'to, id, what'],
  ['shareDelete', 'share_delete', 'id'],
  // The share goes back exactly as friends_get delivered it.
  ['shareInstall', 'share_install', 'share, instance', TASK],
  ['spotifyLinks', 'spotify_links', ''],
  ['spotifyAdd', 'spotify_add', 'link'],
  ['spotifyRemove', 'spotify_remove', 'kind, id'],
  ['spotifyOpen', 'spotify_open', 'kind, id'],
  ['spotifySearch', 'spotify_search', 'query'],
  ['spotifyItem', 'spotify_item', 'kind, id'],

  // Music, media control and Discord presence
  ['musicLibrary', 'music_library', ''],
  ['musicSetFolders', 'music_set_folders', 'folders'],
  // No size asks for the full picture: the key stays out.
  ['musicCover', 'music_cover', 'path, size'],
  ['musicOpenFolder', 'music_open_folder', 'path'],
  ['musicReport', 'music_report', 'player, prefs'],
  ['mediaNow', 'media_now', ''],
  ['mediaCover', 'media_cover', ''],
  ['mediaControl', 'media_control', 'action, positionMs = null'],
];

export const taskCommands = new Set(commandTable.filter((row) => row[3] === TASK).map((row) => row[1]));
