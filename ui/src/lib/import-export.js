// What the Import and Export dialogs and the Copy settings panel compute from the back
// end's records: the starting import options, the lines that describe a source and a
// finished import, export file names and reports, and the copy result line.
import { plural } from './format.js';
import { cutText } from './stores/paths.js';

export const fallbackMinecraft = '1.21.11';
export const importNameLimit = 48;

// The kinds of import source the page tells apart, from the label the back end gives
// a source's "launcher": the label is shown as it is and sent back with the import, the
// kind is what the page compares.
const sourceKinds = Object.freeze({
  'Modrinth pack': 'modrinth_pack',
  'Lunar pack': 'lunar_pack',
  'Corvanel pack': 'corvanel_pack',
  'CurseForge pack': 'curseforge_pack',
  'Prism instance': 'prism_instance',
  'Game folder': 'game_folder',
  'Modrinth App': 'modrinth_app',
  Prism: 'prism',
  CurseForge: 'curseforge',
  Lunar: 'lunar',
  Feather: 'feather',
  Minecraft: 'minecraft',
  Folder: 'folder',
});

export const sourceKind = (source) => (Object.hasOwn(sourceKinds, source?.launcher) ? sourceKinds[source.launcher] : null);

const count = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

// The version a new import starts on: the source's own when it can be installed, else
// the newest version the launcher ships its client for.
export function startingMinecraft(source, versionIds, clientVersions) {
  if (source?.minecraft != null && versionIds.includes(source.minecraft)) return source.minecraft;
  return clientVersions?.[0] ?? fallbackMinecraft;
}

export function importOptions(source, { versionIds = [], clientVersions = [], memoryMb = 4096 } = {}) {
  return {
    name: cutText(source?.name ?? '', importNameLimit),
    minecraft: startingMinecraft(source, versionIds, clientVersions),
    mods: count(source?.mods) > 0,
    resourcepacks: count(source?.resourcepacks) > 0,
    shaderpacks: count(source?.shaderpacks) > 0,
    config: source?.has_config === true,
    options: source?.has_options === true,
    servers: source?.has_servers === true,
    worlds: [],
    screenshots: false,
    schematics: count(source?.schematics) > 0,
    memory_mb: memoryMb,
  };
}

export function versionHint(source, chosen) {
  if (source?.minecraft == null) return 'The Minecraft version could not be read from this folder, so pick it.';
  if (source.minecraft !== chosen) {
    return `It was ${source.minecraft}. Mods found on Modrinth are installed in their ${chosen} build; others are copied only if they say they fit.`;
  }
  return null;
}

// "1.21.11 · 18 mods · 1 world · 3 packs" on the right of a source in the list.
export function sourceFacts(source) {
  const worlds = Array.isArray(source?.worlds) ? source.worlds.length : 0;
  let text = `${source?.minecraft ?? 'version unknown'} · ${plural(count(source?.mods), 'mod')}`;
  if (worlds > 0) text += ' · ' + plural(worlds, 'world');
  if (count(source?.resourcepacks) > 0) text += ' · ' + plural(count(source.resourcepacks), 'pack');
  return text;
}

// The eight "Bring across" boxes: title, detail, option key, disabled.
export function bringAcross(source) {
  const schematics = count(source?.schematics);
  return [
    ['Mods', plural(count(source?.mods), 'jar file'), 'mods', count(source?.mods) === 0],
    ['Resource packs', String(count(source?.resourcepacks)), 'resourcepacks', count(source?.resourcepacks) === 0],
    ['Shader packs', String(count(source?.shaderpacks)), 'shaderpacks', count(source?.shaderpacks) === 0],
    ['Mod settings', 'config folder', 'config', source?.has_config !== true],
    ['Game settings and key binds', 'options.txt', 'options', source?.has_options !== true],
    ['Server list', 'servers.dat', 'servers', source?.has_servers !== true],
    ['Schematics', schematics > 0 ? `${plural(schematics, 'file')} (Litematica)` : 'none found', 'schematics', schematics === 0],
    ['Screenshots', null, 'screenshots', false],
  ].map(([title, detail, key, disabled]) => ({
    title: /** @type {string} */ (title),
    detail: /** @type {string | null} */ (detail),
    key: /** @type {string} */ (key),
    disabled: /** @type {boolean} */ (disabled),
  }));
}

// A list with `name` added at the end or taken out, never twice.
export function toggled(list, name, on) {
  const rest = list.filter((item) => item !== name);
  return on ? [...rest, name] : rest;
}

export const exportFormats = Object.freeze([
  { id: 'corvanel', title: 'Corvanel pack', extension: 'corvanelpack', beside: 'Re-imports into Corvanel Client with its settings' },
  { id: 'mrpack', title: 'Modrinth modpack', extension: 'mrpack', beside: 'Modrinth App, Prism, ATLauncher, Lunar' },
  { id: 'curseforge', title: 'CurseForge modpack', extension: 'zip', beside: 'CurseForge App, Prism, Lunar' },
  { id: 'multimc', title: 'MultiMC instance', extension: 'zip', beside: 'MultiMC and Prism Launcher' },
  { id: 'zip', title: 'Minecraft folder', extension: 'zip', beside: 'The raw game folder, works anywhere' },
]);

export const formatOf = (id) => exportFormats.find((format) => format.id === id) ?? exportFormats[0];

export const exportHints = {
  mrpack: 'Mods from Modrinth go in as links (small file, downloaded fresh on import); other files are stored inside.',
  curseforge: "Every file is stored inside the pack, because CurseForge links need CurseForge's own file IDs.",
  corvanel: "Everything you pick plus this instance's window mode, graphics preset and client setting.",
  multimc: 'A full copy of the files you pick.',
  zip: 'A full copy of the files you pick.',
};

export const packFormats = new Set(['mrpack', 'curseforge', 'corvanel']);

export function initialExportOptions() {
  return {
    format: 'corvanel', mods: true, resourcepacks: true, shaderpacks: true, config: true, options: true,
    servers: false, worlds: [], screenshots: false, version: '1.0.0', summary: '',
  };
}

const nameSuffixes = { curseforge: ' (CurseForge)', multimc: ' (MultiMC)' };

// The name the save dialog starts with: no character a file name may not hold on any
// desktop the pack may travel to.
export function exportFileName(name, formatId) {
  const base = String(name ?? '').replace(/[\\/:*?"<>|]/g, '').trim() || 'instance';
  return base + (nameSuffixes[formatId] ?? '') + '.' + formatOf(formatId).extension;
}

export function exportReportLine(formatId, result) {
  const files = (n) => plural(count(n), 'file');
  if (formatId === 'mrpack') {
    return `${files(result.linked)} linked to Modrinth (downloaded fresh on import), ${files(result.bundled)} stored inside.`;
  }
  const line = `${files(result.bundled)} stored.`;
  return formatId === 'corvanel' ? line + ' Open it with New instance → Import from file.' : line;
}

export const copyParts = Object.freeze([
  { id: 'keys', label: 'Key binds', hint: 'options.txt' },
  { id: 'options', label: 'Game settings', hint: 'video, sound, controls' },
  { id: 'config', label: 'Mod settings', hint: 'config folder' },
  { id: 'corvanel', label: 'Corvanel modules and HUD', hint: 'your module settings and HUD layout' },
  { id: 'servers', label: 'Server list', hint: 'servers.dat' },
]);
export const initialCopyParts = Object.freeze(['keys', 'config', 'corvanel']);

const folderPrefix = 'folder:';
export const folderSource = (path) => folderPrefix + path;

// The `transfer_settings` arguments for a source choice: an instance id, or a folder.
export function transferFrom(source) {
  if (source.startsWith(folderPrefix)) return { fromId: null, fromPath: source.slice(folderPrefix.length) };
  return { fromId: source, fromPath: null };
}

export function transferLine(result) {
  const copied = Array.isArray(result?.copied) ? result.copied : [];
  const missing = Array.isArray(result?.missing) ? result.missing : [];
  let line = copied.length > 0 ? `Copied: ${copied.join(', ')}.` : 'Nothing was copied.';
  if (missing.length > 0) line += ` Not in the other folder: ${missing.join(', ')}.`;
  const notes = Array.isArray(result?.notes) ? result.notes : [];
  for (const note of notes) line += ` ${note}`;
  return line;
}
