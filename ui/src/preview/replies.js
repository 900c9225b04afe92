import { termsVersion } from '../lib/legal/versions.js';
import defaultSettings from '../lib/stores/default-settings.json';
import { sampleDataDir, sampleDetail, sampleInstances, duplicateOf } from './samples/instances.js';
import { sampleContent, sampleHits, sampleModIssues, sampleModpacks, sampleUpdates, sampleVersions } from './samples/content.js';
import { sampleGameLog, sampleJumpIn, serverStatus } from './samples/play.js';
import {
  inspectedFolder, inspectedPack, presetResult, sampleReleases, sampleComparison, sampleFiles, sampleFolderSummary, sampleImportSources,
  samplePcInfo, sampleScreenshots, sampleSettingsSources, sampleStorage, sampleTransfer,
} from './samples/files.js';
import {
  initialSpotifyLinks, sampleAccounts, sampleFriends, sampleSpotifyItem, sampleSpotifySearch,
} from './samples/people.js';
import { sampleSkinState, skinReplies } from './samples/skins.js';
import { mediaNow, musicCover, musicLibrary } from './samples/music.js';
import { packSource, studioLocalPacks, studioPackHits, studioPreview, studioSlots, studioTextures } from './samples/studio.js';

// The few things the preview lets the player change, for the page's lifetime.
export function createPreviewState() {
  return {
    instances: sampleInstances(),
    spotifyLinks: structuredClone(initialSpotifyLinks),
    studioChoices: {},
    otherMediaPlaying: true,
    fastGpu: false,
    // Content keys (project id, else file) of the frozen items.
    frozen: new Set(),
    skins: sampleSkinState(),
  };
}

const pageQuery = () => globalThis.location?.search ?? '';
const copy = (value) => structuredClone(value);

function settings() {
  return {
    ...structuredClone(defaultSettings),
    accepted_terms: pageQuery().includes('terms') ? '' : termsVersion,
    instant_play_checked: true,
  };
}

const sampleHitsReply = () => ({ hits: copy(sampleHits), offset: 0, limit: 20, total_hits: 4127 });

// Extra waits on top of the preview's usual delay, so the slow paths of the screens show.
export const extraDelayMs = {
  spotify_search: 300,
  spotify_item: 250,
  studio_pack: 700,
  studio_import: 400,
  studio_apply: 500,
};

// Replies by command. A command that is not here answers null.
// `launch` is the preview's made-up game start.
export function previewReplies(state, launch) {
  const find = (id) => state.instances.find((instance) => instance.id === id);

  return {
    app_info: () => ({ version: '0.1.0', data_dir: sampleDataDir, client_versions: ['1.21.11', '26.3'] }),
    get_settings: settings,
    check_update: () => ({ current: '0.1.0', version: null, notes: null, channel: null }),
    third_party_notices: () =>
      'Corvanel Client uses open-source software.\n\nSample Widget Kit 2.1 — MIT licence\nTiny Parser 0.9 — Apache licence 2.0\n',

    list_instances: () => copy(state.instances),
    get_instance: ({ id }) => {
      const instance = find(id);
      return instance ? sampleDetail(instance, instance === state.instances[0]) : null;
    },
    set_favorite: ({ id, favorite }) => {
      const instance = find(id);
      if (instance) instance.favorite = favorite === true;
      return null;
    },
    duplicate_instance: ({ id }) => {
      const instance = find(id);
      if (!instance) return null;
      const twin = duplicateOf(instance);
      state.instances.push(twin);
      return twin.id;
    },

    minecraft_versions: () => ['26.3', '26.2', '26.1.2', '26.1.1', '26.1', '1.21.11'].map((id) => ({ id, release_time: '' })),
    fabric_versions: () =>
      ['0.20.1', '0.20.0', '0.19.5', '0.19.4', '0.18.6'].map((version, i) => ({ version, stable: i === 0 })),
    java_runtimes: () => [{ version: '21.0.12.1', major: 21, path: `${sampleDataDir}\\runtimes\\temurin-21\\bin\\javaw.exe` }],

    list_accounts: () => copy(sampleAccounts),
    ...skinReplies(state.skins, sampleAccounts[0]),

    list_content: () =>
      copy(sampleContent).map((item) => ({ ...item, frozen: state.frozen.has(item.project_id ?? item.file) })),
    identify_content: () => 0,
    check_updates: () => {
      const frozenFiles = new Set(sampleContent.filter((i) => state.frozen.has(i.project_id ?? i.file)).map((i) => i.file));
      return copy(sampleUpdates).filter((update) => !frozenFiles.has(update.file));
    },
    set_content_enabled: ({ file, enabled }) =>
      enabled ? String(file).replace(/\.disabled$/, '') : String(file) + '.disabled',
    rollback_mods: () => ({ id: `mods-${Date.now()}`, at_ms: Date.now(), reason: 'Before rollback', files: 7, bytes: 9_400_000 }),
    add_files: ({ paths }) =>
      (Array.isArray(paths) ? paths : []).map((path) => ({ file: String(path).split(/[\\/]/).pop(), ok: true, kind: 'mod', message: '' })),
    update_all: () => 'task-mock',
    install_project: () => 'task-mock',
    search: sampleHitsReply,
    browse_search: ({ kind }) =>
      kind === 'resourcepack' ? { hits: copy(studioPackHits), offset: 0, limit: 20, total_hits: 3 } : sampleHitsReply(),
    search_modpacks: () => ({ hits: copy(sampleModpacks), offset: 0, limit: 20, total_hits: 2 }),
    project_versions: () => copy(sampleVersions),
    set_frozen: ({ file, projectId, frozen }) => {
      const key = projectId ?? String(file).replace(/(\.disabled)+$/, '');
      if (frozen) state.frozen.add(key);
      else state.frozen.delete(key);
      return null;
    },
    install_datapack: () => 'task-mock',
    set_fabric_loader: () => 'task-mock',
    repair_instance: () => 'task-mock',
    install_modpack: () => 'task-mock',
    share_install: () => 'task-1',
    check_mods: () => (new URLSearchParams(pageQuery()).has('modissues') ? copy(sampleModIssues) : []),

    jump_in: () => copy(sampleJumpIn),
    ping_server: ({ ip }) => serverStatus(String(ip ?? '')),
    game_log: () => [...sampleGameLog],
    launch_instance: ({ id }) => {
      launch(id);
      return null;
    },

    folder_summary: () => copy(sampleFolderSummary),
    list_files: ({ folder }) => sampleFiles(folder),
    list_screenshots: sampleScreenshots,
    image_data_url: () => '',
    settings_sources: () => copy(sampleSettingsSources),
    compare_settings: () => copy(sampleComparison),
    apply_preset: ({ preset }) => presetResult(preset),
    transfer_settings: () => copy(sampleTransfer),
    pc_info: () => copy(samplePcInfo),
    gpu_preference: () => ({ fast: state.fastGpu, programs: 4 }),
    set_gpu_preference: ({ fast }) => {
      state.fastGpu = fast === true;
      return { fast: state.fastGpu, programs: 4 };
    },
    storage_scan: () => copy(sampleStorage),
    storage_clean: () => 274_000_000,
    inspect_file: ({ path }) => inspectedPack(path),
    inspect_import: ({ path }) => inspectedFolder(path),
    import_sources: () => copy(sampleImportSources),
    import_instance: () => 'task-import',
    export_instance: () => 'task-export',
    list_releases: () => copy(sampleReleases),

    brand_textures: () => ({}),
    studio_state: () => ({ slots: copy(studioSlots), choices: copy(state.studioChoices) }),
    studio_choose: ({ slot, source }) => {
      if (source == null) delete state.studioChoices[slot];
      else state.studioChoices[slot] = copy(source);
      return copy(state.studioChoices);
    },
    studio_preview: ({ slot, source }) => studioPreview(slot, source),
    studio_textures: ({ query }) => studioTextures(query),
    studio_local_packs: () => copy(studioLocalPacks),
    studio_pack: ({ project, title }) => ({
      source: packSource(project, title, 'a'.repeat(40)),
      slots: ['crystal', 'totem', 'sword', 'fire'],
    }),
    studio_import: ({ path }) => {
      const name = String(path ?? '').split(/[\\/]/).pop().replace(/\.zip$/i, '');
      return { source: packSource('local', name, 'b'.repeat(40)), slots: ['crystal', 'sword', 'glowstone'] };
    },
    studio_apply: () => null,

    music_library: ({ folders }) => musicLibrary(folders),
    music_set_folders: ({ folders }) => ({ ...musicLibrary(folders), refused: [] }),
    music_cover: ({ path }) => musicCover(path),
    media_now: () => mediaNow(state.otherMediaPlaying),
    media_control: ({ action }) => {
      if (action === 'toggle') state.otherMediaPlaying = !state.otherMediaPlaying;
      return null;
    },

    friends_get: () => copy(sampleFriends),
    friend_request: ({ name }) => ({ status: 'sent', name }),
    share_send: () => ({ id: 'share-new', leftOut: [] }),
    spotify_links: () => copy(state.spotifyLinks),
    spotify_add: ({ link }) => {
      const text = String(link ?? '');
      const uri = /^spotify:([a-z]+):([A-Za-z0-9]+)/.exec(text);
      const kind = uri ? uri[1] : 'playlist';
      const id = uri ? uri[2] : text.split(/[/:]/).pop().split('?')[0] || 'x';
      state.spotifyLinks = [
        { kind, id, title: uri ? 'Spotify ' + kind : 'My new playlist', image: null },
        ...state.spotifyLinks.filter((saved) => !(saved.kind === kind && saved.id === id)),
      ];
      return copy(state.spotifyLinks);
    },
    spotify_remove: ({ kind, id }) => {
      state.spotifyLinks = state.spotifyLinks.filter((saved) => !(saved.kind === kind && saved.id === id));
      return copy(state.spotifyLinks);
    },
    spotify_search: () => copy(sampleSpotifySearch),
    spotify_item: ({ kind, id }) => sampleSpotifyItem(kind, id),
  };
}
