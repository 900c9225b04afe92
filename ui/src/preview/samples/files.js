import { hoursAgo } from '../clock.js';
import { generatedPicture } from '../picture.js';
import { sampleContent } from './content.js';

export const sampleFolderSummary = [
  ['mods', 'Mods', 12, 8_400_000],
  ['resourcepacks', 'Resource packs', 2, 3_100_000],
  ['shaderpacks', 'Shader packs', 1, 1_900_000],
  ['saves', 'Worlds', 3, 142_000_000],
  ['config', 'Config', 31, 210_000],
  ['screenshots', 'Screenshots', 5, 12_000_000],
  ['logs', 'Logs', 9, 4_600_000],
  ['crash-reports', 'Crash reports', 1, 24_000],
].map(([name, label, count, bytes]) => ({ name, label, count, bytes }));

export function sampleFiles(folder) {
  if (folder === 'saves') {
    return ['Creative Test', 'Riverside', 'Speedrun 14'].map((name, i) => ({
      name,
      is_dir: true,
      size: 0,
      modified_ms: hoursAgo(2 + i * 30),
    }));
  }
  return sampleContent.map((item, i) => ({ name: item.file, is_dir: false, size: item.size, modified_ms: hoursAgo(5 + i) }));
}

export function sampleScreenshots() {
  return [0, 1, 2, 3, 4, 5].map((i) => {
    const at = new Date(hoursAgo(2 + 2 * i));
    const file = at.toISOString().slice(0, 19).replace('T', '_').replaceAll(':', '.') + '.png';
    const [instance_id, instance_name] = i % 3 === 2 ? ['pvp-practice', 'PvP Practice'] : ['everyday', 'Everyday Optimized'];
    return { instance_id, instance_name, file, path: generatedPicture(file), modified_ms: at.getTime(), size: 2_400_000 };
  });
}

export const sampleSettingsSources = [
  { label: 'PvP Practice', launcher: 'Instance', path: 'C:\\Users\\Sample\\AppData\\Roaming\\CorvanelClient\\instances\\pvp-practice\\options.txt' },
  { label: 'Blockhaven: Default', launcher: 'Blockhaven', path: 'C:\\Users\\Sample\\AppData\\Roaming\\.blockhaven\\profiles\\default\\options.txt' },
];

export const sampleComparison = {
  rows: [
    { key: 'renderDistance', label: 'Render distance', ours: '12', theirs: '8', status: 'different' },
    { key: 'maxFps', label: 'Max framerate', ours: '260', theirs: '120', status: 'different' },
    { key: 'guiScale', label: 'GUI scale', ours: '2', theirs: '3', status: 'different' },
    { key: 'fov', label: 'Field of view', ours: '0.25', theirs: '0.0', status: 'different' },
    { key: 'gamma', label: 'Brightness', ours: '0.5', theirs: '0.5', status: 'same' },
    { key: 'key_key.sprint', label: 'Sprint key', ours: 'key.keyboard.left.control', theirs: null, status: 'missing-theirs' },
  ],
  notes: ['Blockhaven keeps some settings of its own; they are not compared here.'],
};

export function presetResult(preset) {
  return {
    preset,
    applied: [
      ['Render distance', '8'],
      ['Clouds', 'Off'],
      ['Particles', 'Minimal'],
      ['Entity shadows', 'Off'],
    ],
    skipped: [['Max framerate and VSync', 'Kept as you set them']],
  };
}

export const sampleTransfer = { copied: ['Key binds', 'Mod settings'], missing: [], backup: null, notes: [] };

export const samplePcInfo = {
  ram_gb: 8,
  threads: 4,
  gpus: ['Integrated Graphics 620'],
  discrete_gpu: false,
  low_end: true,
  reason: 'Built-in graphics and 8 GB of memory: lighter settings keep the game smooth.',
};

export const sampleStorage = {
  groups: [
    { id: 'versions', label: 'Old game versions', detail: '2 versions no instance uses', bytes: 210_000_000, files: 4 },
    { id: 'libraries', label: 'Unused libraries', detail: 'Libraries of removed versions', bytes: 86_000_000, files: 57 },
    { id: 'assets', label: 'Unused assets', detail: 'Nothing to clean', bytes: 0, files: 0 },
    { id: 'java', label: 'Old Java runtimes', detail: 'Java 17, no instance needs it', bytes: 1_290_000_000, files: 412 },
    { id: 'logs', label: 'Old logs', detail: 'Logs older than 30 days', bytes: 129_000_000, files: 88 },
  ],
  total_bytes: 1_715_000_000,
  note: null,
};

const source = (fields) => ({
  minecraft: '1.21.11',
  loader: 'fabric',
  mods: 0,
  resourcepacks: 0,
  shaderpacks: 0,
  schematics: 0,
  worlds: [],
  has_options: true,
  has_servers: true,
  has_config: true,
  notes: [],
  ...fields,
});

export function inspectedPack(path) {
  return source({
    launcher: 'CurseForge pack',
    name: 'Hearthside Farming',
    path,
    mods: 48,
    resourcepacks: 1,
    notes: ['6 mods are on CurseForge only; they are left out and listed after the import.'],
  });
}

export const sampleImportSources = [
  source({ launcher: 'Blockhaven', name: 'Default', path: 'C:\\Users\\Sample\\AppData\\Roaming\\.blockhaven', mods: 18, worlds: ['Home base'] }),
  source({ launcher: 'Prism instance', name: 'Tech Tinkering', path: 'C:\\Users\\Sample\\AppData\\Roaming\\PrismLauncher\\instances\\Tech Tinkering', mods: 96, minecraft: '1.21.8' }),
  source({
    launcher: 'Game folder',
    name: '.minecraft',
    path: 'C:\\Users\\Sample\\AppData\\Roaming\\.minecraft',
    loader: null,
    resourcepacks: 3,
    worlds: ['New World', 'Speedrun 2'],
    notes: ['No mod loader here: only worlds, packs and settings come over.'],
  }),
];


export function inspectedFolder(path) {
  const name = String(path ?? '').split(/[\\/]/).filter(Boolean).pop() || 'Folder';
  return source({ launcher: 'Folder', name, path, minecraft: null, mods: 5, worlds: ['Survival'] });
}

export const sampleReleases = [
  { tag: 'v0.1.0', name: 'Corvanel Client 0.1.0', published: '2026-11-30T10:00:00Z' },
  { tag: 'v0.0.9', name: 'Corvanel Client 0.0.9', published: '2026-11-02T10:00:00Z' },
];
