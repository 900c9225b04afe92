import { hoursAgo } from '../clock.js';
import { generatedPicture } from '../picture.js';

const home = 'C:\\Users\\Sample\\AppData\\Roaming\\CorvanelClient';
const instanceFolder = (id) => `${home}\\instances\\${id}`;

/** @type {[string, number][]} */
export const sampleLaunchMarks = [
  ['checked', 120],
  ['spawned', 160],
  ['prelaunch', 2050],
  ['client_init', 7550],
  ['load_done', 10970],
  ['title_first_render', 12010],
  ['splash_done', 13010],
];

const sampleCrash = {
  headline: 'Glowbeam Trails could not change the game’s code',
  detail:
    'A mod tried to patch Minecraft and failed, which usually means it was built for another version. Update it, or switch it off and start again.',
  cause: 'mixin',
  confidence: 'high',
  mod_id: 'glowbeam',
  mod_name: 'Glowbeam Trails',
  mod_file: 'glowbeam-trails-2.4.1.jar',
  source: `${instanceFolder('pvp-practice')}\\crash-reports\\crash-2026-11-02_18.40.12-client.txt`,
  evidence: 'Mixin apply for mod glowbeam failed glowbeam.mixins.json:WorldRendererMixin',
  at_ms: hoursAgo(24),
};

function card(fields) {
  return {
    fabric_loader: '0.19.5',
    last_played_ms: null,
    last_launch: null,
    best_to_title_ms: null,
    memory_mb: 4096,
    app_cds: true,
    java_override: null,
    corvanel_client: true,
    client_available: true,
    icons: [],
    running: false,
    playtime_ms: 0,
    icon_path: null,
    window_mode: 'windowed',
    gc: 'auto',
    synced: [],
    last_crash: null,
    favorite: false,
    fps_boost: false,
    ...fields,
    path: instanceFolder(fields.id),
  };
}

export function sampleInstances() {
  return [
    card({
      id: 'everyday',
      name: 'Everyday Optimized',
      minecraft: '1.21.11',
      preset: 'optimized',
      created_ms: hoursAgo(24 * 40),
      last_played_ms: hoursAgo(2),
      last_launch: {
        at_ms: hoursAgo(2),
        to_title_ms: 12010,
        to_usable_ms: 13010,
        marks: sampleLaunchMarks,
        exit_code: 0,
        stopped: false,
      },
      best_to_title_ms: 11480,
      memory_mb: 6144,
      mod_count: 12,
      icons: ['sodium', 'lithium', 'ferritecore', 'entityculling'].map((key) => generatedPicture(key)),
      playtime_ms: 37 * 3_600_000,
      window_mode: 'borderless',
      gc: 'zgc',
      synced: ['options', 'servers'],
      favorite: true,
      fps_boost: true,
    }),
    card({
      id: 'pvp-practice',
      name: 'PvP Practice',
      minecraft: '1.21.11',
      preset: 'blank',
      created_ms: hoursAgo(24 * 12),
      last_played_ms: hoursAgo(24),
      last_launch: { at_ms: hoursAgo(24), to_title_ms: null, to_usable_ms: null, marks: sampleLaunchMarks.slice(0, 3), exit_code: -1, stopped: false },
      mod_count: 4,
      playtime_ms: 5 * 3_600_000,
      icon_path: `${instanceFolder('pvp-practice')}\\icon.png`,
      window_mode: 'fullscreen',
      last_crash: sampleCrash,
    }),
    card({
      id: 'skyward-pack',
      name: 'Skyward Adventures',
      minecraft: '26.3',
      preset: 'import',
      created_ms: hoursAgo(3),
      mod_count: 23,
      memory_mb: 8192,
    }),
  ];
}

function fpsResults(base) {
  return [0, 1].map((index) => ({
    at_ms: hoursAgo(index === 0 ? 2 : 22),
    avg: base - 31 * index,
    median: base - 28 * index,
    low5: Math.round(base * 0.88) - 20 * index,
    min: Math.round(base * 0.8),
    max: Math.round(base * 1.06),
    samples: [],
    render_distance: index === 0 ? 8 : 12,
    window: '1280x720',
    fullscreen: false,
    mods: 7,
    minecraft: '1.21.11',
    java: '21.0.12.1',
    hud: true,
    preset: index === 0 ? 'competitive' : 'balanced',
    settings: { 'Clouds': 'Off', 'Entity shadows': 'Off', 'Particles': 'Minimal', 'Render distance': index === 0 ? '8' : '12' },
    note: '',
  }));
}

export function sampleDetail(instance, isFirst) {
  return {
    ...structuredClone(instance),
    java_version: '21.0.12.1',
    fast_java: false,
    java_path: `${home}\\runtimes\\temurin-21\\bin\\javaw.exe`,
    dir: instance.path,
    graphics_preset: isFirst ? 'competitive' : null,
    fps_results: instance.last_played_ms ? fpsResults(isFirst ? 967 : 912) : [],
    mods_backups: [
      { id: `mods-${hoursAgo(30)}`, at_ms: hoursAgo(30), reason: 'Before updating 3 items', files: 7, bytes: 9_400_000 },
    ],
  };
}

export function duplicateOf(instance) {
  return {
    ...structuredClone(instance),
    id: instance.id + '-copy',
    name: instance.name + ' copy',
    path: instanceFolder(instance.id + '-copy'),
    favorite: false,
    playtime_ms: 0,
    last_played_ms: null,
    last_launch: null,
    best_to_title_ms: null,
    last_crash: null,
    created_ms: Date.now(),
  };
}

export const sampleDataDir = home;
