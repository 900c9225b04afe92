import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../../test/fake-bridge.js';

// The contract with the back end, written out on its own: method, command, and the
// parameters in call order with their JSON type (s string, n number, b boolean,
// a array, o object). "=null" / "=0" is what a left-out parameter is sent as.
const contract = {
  ready: 'app_ready',
  appInfo: 'app_info',
  getSettings: 'get_settings',
  setSettings: 'set_settings settings:o',
  acceptTerms: 'accept_terms version:s',
  checkUpdate: 'check_update',
  installUpdate: 'install_update tag:s',
  listReleases: 'list_releases',
  thirdPartyNotices: 'third_party_notices',

  listInstances: 'list_instances',
  getInstance: 'get_instance id:s',
  createInstance: 'create_instance req:o',
  deleteInstance: 'delete_instance id:s',
  updateInstance: 'update_instance id:s patch:o',
  setSynced: 'set_synced id:s kind:s on:b',
  setInstanceIcon: 'set_instance_icon id:s path:s',
  setFavorite: 'set_favorite id:s favorite:b',
  duplicateInstance: 'duplicate_instance id:s',
  dismissCrash: 'dismiss_crash id:s',
  deleteFpsResult: 'delete_fps_result id:s atMs:n',
  installProject: 'install_project id:s projectId:s title:s kind:s versionId:s=null',

  minecraftVersions: 'minecraft_versions',
  repairInstance: 'repair_instance id:s',
  fabricVersions: 'fabric_versions id:s',
  setFabricLoader: 'set_fabric_loader id:s version:s',
  javaRuntimes: 'java_runtimes',
  installJava: 'install_java major:n',

  listAccounts: 'list_accounts',
  addAccount: 'add_account',
  setActiveAccount: 'set_active_account uuid:s',
  removeAccount: 'remove_account uuid:s',
  skinProfile: 'skin_profile',
  skinLibrary: 'skin_library',
  skinAdd: 'skin_add path:s name:s variant:s',
  skinUse: 'skin_use id:s variant:s',
  skinReset: 'skin_reset',
  skinSetVariant: 'skin_set_variant variant:s',
  skinRemove: 'skin_remove id:s',
  skinImage: 'skin_image kind:s id:s',
  officialCape: 'official_cape capeId:s',
  capeSave: 'cape_save dataUrl:s name:s frameMs:n=null',
  capeSetActive: 'cape_set_active id:s',
  capeRemove: 'cape_remove id:s',

  jumpIn: 'jump_in',
  pingServer: 'ping_server ip:s',
  playInto: 'play_into id:s server:s world:s',
  launch: 'launch_instance id:s',
  stop: 'stop_instance id:s',
  gameLog: 'game_log id:s',
  instantCool: 'instant_cool',
  instantWarm: 'instant_warm',
  runFpsBench: 'run_fps_bench id:s',
  openCrashReport: 'open_crash_report id:s',
  disableModAndRetry: 'disable_mod_and_retry id:s file:s',

  listContent: 'list_content id:s',
  identifyContent: 'identify_content id:s',
  setContentEnabled: 'set_content_enabled id:s kind:s file:s enabled:b',
  removeContent: 'remove_content id:s kind:s file:s',
  checkUpdates: 'check_updates id:s',
  applyUpdates: 'apply_updates id:s files:a',
  updateAll: 'update_all id:s files:a',
  setFrozen: 'set_frozen id:s file:s projectId:s frozen:b',
  checkMods: 'check_mods id:s',
  search: 'search query:s kind:s minecraft:s sort:s offset:n',
  browseSearch: 'browse_search query:s kind:s minecraft:s sort:s offset:n',
  searchModpacks: 'search_modpacks query:s offset:n=0',
  projectVersions: 'project_versions projectId:s kind:s minecraft:s',
  installDatapack: 'install_datapack id:s projectId:s title:s world:s versionId:s=null',

  installModpack: 'install_modpack projectId:s title:s',
  inspectFile: 'inspect_file path:s',
  inspectImport: 'inspect_import path:s',
  importSources: 'import_sources',
  importInstance: 'import_instance from:s launcher:s options:o',
  exportInstance: 'export_instance id:s options:o path:s',
  rollbackMods: 'rollback_mods id:s backupId:s',

  applyPreset: 'apply_preset id:s preset:s',
  settingsSources: 'settings_sources id:s',
  compareSettings: 'compare_settings id:s path:s launcher:s',
  copySettings: 'copy_settings id:s path:s keys:a',
  transferSettings: 'transfer_settings id:s fromId:s=null fromPath:s=null parts:a',
  pcInfo: 'pc_info',
  gpuPreference: 'gpu_preference',
  setGpuPreference: 'set_gpu_preference fast:b',
  listFiles: 'list_files id:s folder:s',
  addFiles: 'add_files id:s paths:a',
  recycleFile: 'recycle_file id:s folder:s name:s',
  folderSummary: 'folder_summary id:s',
  revealFile: 'reveal_file id:s folder:s name:s',
  openFolder: 'open_folder id:s=null sub:s=null',
  listScreenshots: 'list_screenshots',
  storageScan: 'storage_scan',
  storageClean: 'storage_clean groups:a',
  imageDataUrl: 'image_data_url path:s',

  brandTextures: 'brand_textures',
  studioState: 'studio_state',
  studioChoose: 'studio_choose slot:s source:o',
  studioPreview: 'studio_preview slot:s source:o',
  studioTextures: 'studio_textures query:s',
  studioImport: 'studio_import path:s',
  studioPack: 'studio_pack project:s title:s',
  studioLocalPacks: 'studio_local_packs',
  studioApply: 'studio_apply id:s',
  studioOpenPacksmc: 'studio_open_packsmc',

  friendsGet: 'friends_get',
  friendRequest: 'friend_request name:s',
  friendAccept: 'friend_accept uuid:s',
  friendRemove: 'friend_remove uuid:s',
  shareSend: 'share_send to:s id:s what:s',
  shareDelete: 'share_delete id:s',
  shareInstall: 'share_install share:o instance:s',
  spotifyLinks: 'spotify_links',
  spotifyAdd: 'spotify_add link:s',
  spotifyRemove: 'spotify_remove kind:s id:s',
  spotifyOpen: 'spotify_open kind:s id:s',
  spotifySearch: 'spotify_search query:s',
  spotifyItem: 'spotify_item kind:s id:s',

  musicLibrary: 'music_library',
  musicSetFolders: 'music_set_folders folders:a',
  musicCover: 'music_cover path:s size:n',
  musicOpenFolder: 'music_open_folder path:s',
  musicReport: 'music_report player:o prefs:o',
  mediaNow: 'media_now',
  mediaCover: 'media_cover',
  mediaControl: 'media_control action:s positionMs:n=null',
};

const taskAnswering = [
  'create_instance', 'install_project', 'repair_instance', 'set_fabric_loader', 'install_java', 'add_account',
  'update_all', 'apply_updates', 'install_datapack', 'install_modpack', 'import_instance', 'export_instance',
  'share_install',
];

function parseRow(row) {
  const [command, ...tokens] = row.split(' ');
  const params = tokens.map((token, index) => {
    const [key, rest] = token.split(':');
    const [type, fallback] = rest.split('=');
    const sample = { s: `${key}-value`, n: 7 * (index + 1), b: index % 2 === 0, a: [`${key}-item`], o: { [key]: true } }[type];
    return { key, sample, hasDefault: fallback !== undefined, fallback: fallback === '0' ? 0 : null };
  });
  return { command, params };
}

let bridge;
let api;
let taskCommands;

beforeEach(async () => {
  vi.resetModules();
  bridge = installFakeBridge();
  ({ api, taskCommands } = await import('./index.js'));
});

afterEach(removeFakeBridge);

describe('api', () => {
  it('has one method per back-end command, no more', () => {
    expect(Object.keys(api).sort()).toEqual(Object.keys(contract).sort());
    expect(Object.keys(api)).toHaveLength(124);
  });

  it.each(Object.entries(contract))('%s sends its command with the contract keys', async (method, row) => {
    const { command, params } = parseRow(row);

    await api[method](...params.map((p) => p.sample));
    const given = Object.fromEntries(params.map((p) => [p.key, p.sample]));
    expect(bridge.calls.at(-1)).toEqual(params.length ? { cmd: command, args: given } : { cmd: command });

    if (params.some((p) => p.hasDefault)) {
      await api[method](...params.map((p) => (p.hasDefault ? undefined : p.sample)));
      const defaulted = Object.fromEntries(params.map((p) => [p.key, p.hasDefault ? p.fallback : p.sample]));
      expect(bridge.calls.at(-1)).toEqual({ cmd: command, args: defaulted });
    }
  });

  it('names exactly the thirteen commands that answer with a task id', () => {
    expect([...taskCommands].sort()).toEqual([...taskAnswering].sort());
  });

  it.each([
    ['openFolder with nothing', () => api.openFolder(), { id: null, sub: null }],
    ['openFolder with an id alone', () => api.openFolder('a'), { id: 'a', sub: null }],
    ['musicCover without a size', () => api.musicCover('/m/song.mp3'), { path: '/m/song.mp3' }],
    ['installProject with four parameters', () => api.installProject('a', 'P', 'T', 'mod'), { id: 'a', projectId: 'P', title: 'T', kind: 'mod', versionId: null }],
    ['mediaControl toggle', () => api.mediaControl('toggle'), { action: 'toggle', positionMs: null }],
    ['searchModpacks with a query alone', () => api.searchModpacks('sky'), { query: 'sky', offset: 0 }],
    ['transferSettings from a folder', () => api.transferSettings('a', null, '/old', ['keys']), { id: 'a', fromId: null, fromPath: '/old', parts: ['keys'] }],
    ['browseSearch trims the query', () => api.browseSearch('  sodium ', 'mod', '', 'relevance', 0), { query: 'sodium', kind: 'mod', minecraft: '', sort: 'relevance', offset: 0 }],
    ['friendRequest trims the name', () => api.friendRequest(' Quillmoth '), { name: 'Quillmoth' }],
    ['an explicit null stays null', () => api.setInstanceIcon('a', null), { id: 'a', path: null }],
  ])('%s', async (_, call, args) => {
    await call();
    expect(bridge.calls.at(-1).args).toEqual(args);
  });

  it('hands the reply over as decoded and a failure text whole', async () => {
    bridge = installFakeBridge({
      list_instances: [{ id: 'a' }],
      get_instance: new Error('read /data/instances/a/corvanel.json: no such file: try again'),
    });
    vi.resetModules();
    ({ api } = await import('./index.js'));

    await expect(api.listInstances()).resolves.toEqual([{ id: 'a' }]);
    await expect(api.getInstance('a')).rejects.toBe('read /data/instances/a/corvanel.json: no such file: try again');
  });
});

describe('pickers in the shell', () => {
  async function withDialog(reply) {
    bridge = installFakeBridge({ 'plugin:dialog|open': reply, 'plugin:dialog|save': reply });
    vi.resetModules();
    return import('./index.js');
  }

  it.each([
    [null, []],
    ['/a.mrpack', ['/a.mrpack']],
    [['/a.jar', '/b.jar'], ['/a.jar', '/b.jar']],
  ])('pickFiles turns %j into %j', async (reply, expected) => {
    const { pickFiles } = await withDialog(reply);
    const filters = [{ name: 'Packs', extensions: ['mrpack', 'zip'] }];
    await expect(pickFiles(filters)).resolves.toEqual(expected);
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:dialog|open', args: { options: { multiple: true, filters } } });
  });

  it.each([
    ['/games/pack', '/games/pack'],
    [null, null],
    [['/x', '/y'], null],
  ])('pickFolder turns %j into %j', async (reply, expected) => {
    const { pickFolder } = await withDialog(reply);
    await expect(pickFolder()).resolves.toBe(expected);
    expect(bridge.calls.at(-1).args.options.directory).toBe(true);
  });

  it.each([
    ['mrpack', 'Modrinth modpack'],
    ['corvanelpack', 'Corvanel pack'],
    ['zip', 'Zip archive'],
  ])('pickSavePath names the %s filter "%s"', async (extension, name) => {
    const { pickSavePath } = await withDialog('/out/pack.' + extension);
    await expect(pickSavePath('pack.' + extension, extension)).resolves.toBe('/out/pack.' + extension);
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'plugin:dialog|save',
      args: { options: { defaultPath: 'pack.' + extension, filters: [{ name, extensions: [extension] }] } },
    });
  });

  it('assetUrl asks the shell for the address', async () => {
    const { assetUrl } = await withDialog(null);
    expect(assetUrl('/data/instances/a/icon.png')).toBe('asset://localhost/%2Fdata%2Finstances%2Fa%2Ficon.png');
  });
});

describe('outside the shell', () => {
  beforeEach(async () => {
    removeFakeBridge();
    vi.resetModules();
  });

  it('opens no dialog and leaves paths as they are', async () => {
    const { pickFiles, pickFolder, pickSavePath, assetUrl, inShell } = await import('./index.js');
    expect(inShell).toBe(false);
    await expect(pickFiles([])).resolves.toEqual([]);
    await expect(pickFolder()).resolves.toBeNull();
    await expect(pickSavePath('a.zip', 'zip')).resolves.toBeNull();
    expect(assetUrl('/x/y.png')).toBe('/x/y.png');
  });

  it('answers from the preview back end', async () => {
    const { api } = await import('./index.js');
    await expect(api.appInfo()).resolves.toMatchObject({ version: '0.1.0', client_versions: ['1.21.11', '26.3'] });
    await expect(api.stop('everyday')).resolves.toBeNull();
  });
});
