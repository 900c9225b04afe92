// What the Content and Files tabs and the Browse screen compute from the back end's
// records: counts and filters, report lines, the pager and the scope line.
import { formatDate, formatSize, plural } from './format.js';

export const kindWords = Object.freeze({ mod: 'Mod', resourcepack: 'Resource pack', shader: 'Shader' });
export const kindFolders = Object.freeze({ mod: 'mods', resourcepack: 'resourcepacks', shader: 'shaderpacks' });

export const contentTabs = Object.freeze([
  ['all', 'All'],
  ['mod', 'Mods'],
  ['resourcepack', 'Resource packs'],
  ['shader', 'Shaders'],
]);

// A pack and a shader may share a file name, so a row is known by both.
export const contentKey = (item) => item.kind + '/' + item.file;

// The address of the project's page on the Modrinth web site: a build setting.
export const modrinthSite = (import.meta.env?.VITE_MODRINTH_SITE ?? 'https://modrinth.com').replace(/\/+$/, '');
export const projectLink = (projectId, site = modrinthSite) => site + '/project/' + encodeURIComponent(projectId);

// Pictures named by outside services load only from https or as inline images.
export function safeIcon(url) {
  if (typeof url !== 'string') return null;
  return /^https:\/\//i.test(url) || /^data:image\//i.test(url) ? url : null;
}

export function contentCounts(items) {
  const counts = { all: items.length, mod: 0, resourcepack: 0, shader: 0 };
  for (const item of items) if (Object.hasOwn(counts, item.kind) && item.kind !== 'all') counts[item.kind] += 1;
  return counts;
}

export function shownItems(items, kind, text) {
  const needle = String(text ?? '').toLowerCase();
  return items.filter(
    (item) =>
      (kind === 'all' || item.kind === kind) &&
      (needle === '' ||
        String(item.title ?? '').toLowerCase().includes(needle) ||
        String(item.file ?? '').toLowerCase().includes(needle)),
  );
}

export function updateSummary(result) {
  const updated = Array.isArray(result?.updated) ? result.updated.length : 0;
  const failed = Array.isArray(result?.failed) ? result.failed.length : 0;
  let line = updated > 0 ? 'Updated ' + plural(updated, 'item') : 'Nothing was updated';
  if (failed > 0) line += `, ${failed} failed`;
  return line + '.';
}

export const backupNote = (backup) =>
  `Your mods folder was backed up first (${plural(backup?.files ?? 0, 'file')}, ${formatDate(backup?.at_ms)}).`;

export const rollbackNoteText = (chosenAtMs, madeAtMs) =>
  `Mods restored to ${formatDate(chosenAtMs)}. What you had a moment ago was saved as a backup too (${formatDate(madeAtMs)}).`;

export const backupDetail = (backup) =>
  `${backup.reason} · ${plural(backup.files ?? 0, 'file')} · ${formatSize(backup.bytes)}`;

export const addResultsHeading = (results) => `${results.filter((r) => r.ok).length} of ${results.length} added`;

export const folderDescriptions = Object.freeze({
  mods: 'Fabric mods. Turn them on and off in Content.',
  resourcepacks: 'Pick active packs in Minecraft under Options → Resource Packs.',
  shaderpacks: 'Shaders need Iris. Pick one in Minecraft under Video Settings → Shader Packs.',
  saves: 'One folder per world. Copy a world folder somewhere safe to back it up.',
  config: 'Settings files written by mods.',
  screenshots: 'Taken with F2 in game.',
  logs: 'latest.log is the current or last session.',
  'crash-reports': 'Written when the game crashes. Crash help reads the newest one.',
});

export const addableFolders = Object.freeze(new Set(['mods', 'resourcepacks', 'shaderpacks', 'saves']));

export const pickFilter = Object.freeze([{ name: 'Mods, resource packs and shader packs', extensions: ['jar', 'zip'] }]);

// Browse.

export const browseKinds = Object.freeze([
  ['mod', 'Mods'],
  ['resourcepack', 'Resource packs'],
  ['shader', 'Shaders'],
  ['datapack', 'Datapacks'],
  ['modpack', 'Modpacks'],
]);

export const browseSorts = Object.freeze([
  ['relevance', 'Relevance'],
  ['downloads', 'Downloads'],
  ['updated', 'Recently updated'],
  ['newest', 'Newest'],
]);

export const pageSize = 20;
export const typingDelayMs = 280;

// Typing waits for a pause; clearing the field, or a query of only blanks that the
// back end trims away, still waits as typing does.
export const searchDelay = (query) => (String(query ?? '') === '' ? 0 : typingDelayMs);

export const pageCount = (total) => Math.max(1, Math.ceil((Number(total) || 0) / pageSize));

// Page numbers with every run of left-out pages as one "…".
export function pagerItems(page, pages) {
  const items = [];
  for (let t = 1; t <= pages; t += 1) {
    if (t === 1 || t === pages || Math.abs(t - page) <= 2) items.push(t);
    else if (items.at(-1) !== '…') items.push('…');
  }
  return items;
}

const hiddenCategories = new Set([
  'fabric', 'forge', 'neoforge', 'quilt', 'babric', 'liteloader', 'rift', 'modloader', 'risugami', 'legacy-fabric',
  'ornithe', 'bta-babric', 'java-agent', 'minecraft', 'iris', 'optifine', 'canvas', 'vanilla', 'datapack',
]);

export const shownCategories = (categories) =>
  (Array.isArray(categories) ? categories : []).filter((c) => !hiddenCategories.has(c)).slice(0, 3);

const scopeTails = { mod: ' with Fabric', shader: ' · Iris is added automatically', datapack: ' · added to the world you pick' };

export function scopeLine(kind, total, gameVersion, formatCount) {
  const count = total > 0 ? `${formatCount(total)} ${total === 1 ? 'result' : 'results'} ` : '';
  // The dot only parts the count from what follows; without a count there is nothing to part.
  if (kind === 'modpack') return count + (count ? '· ' : '') + 'Fabric modpacks · each one becomes a new instance';
  return count + `for Minecraft ${gameVersion}` + (scopeTails[kind] ?? '');
}

export const versionLabel = (v) =>
  v.version_number + (v.version_type !== 'release' ? ` (${v.version_type})` : '') + ' · ' + String(v.date_published ?? '').slice(0, 10);

export const nothingFound = (query) => (query ? `Nothing found for “${query}”.` : 'Nothing found.');
