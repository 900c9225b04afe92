import { generatedPicture } from '../picture.js';
import { hoursAgo } from '../clock.js';

const slot = (id, label, group, extra = []) => ({ id, label, group, looks: ['colour', ...extra] });

export const studioSlots = [
  slot('crystal', 'End crystal', 'PvP', ['clear']),
  slot('anchor', 'Respawn anchor', 'PvP'),
  slot('glowstone', 'Glowstone', 'PvP'),
  slot('obsidian', 'Obsidian', 'PvP'),
  slot('totem', 'Totem of Undying', 'PvP'),
  slot('sword', 'Swords', 'Weapons'),
  slot('shield', 'Shield', 'Weapons'),
  slot('armor', 'Armour', 'Armour'),
  slot('pickaxe', 'Pickaxes', 'Armour'),
  slot('fire', 'Fire', 'Effects', ['low']),
  slot('deepslate', 'Deepslate', 'Blocks'),
  slot('stone', 'Stone', 'Blocks'),
];

const textureNames = ['diamond_sword', 'netherite_sword', 'end_crystal', 'obsidian', 'glowstone', 'deepslate_bricks'];

export function studioTextures(query) {
  const needle = String(query ?? '').toLowerCase().replaceAll(' ', '_');
  return textureNames
    .filter((name) => name.includes(needle))
    .map((name) => {
      const id = `tex:${name.endsWith('_sword') ? 'item' : 'block'}/${name}.png`;
      return { id, label: name.replaceAll('_', ' '), src: generatedPicture(id) };
    });
}

export function studioPreview(slotId, source) {
  const own = source?.kind === 'own';
  const key = slotId + (own ? source.look ?? '' : source?.title ?? '');
  return generatedPicture(key, own ? source.colour : undefined);
}

export const studioLocalPacks = [
  { path: 'C:\\Users\\Sample\\Downloads\\Crisp PvP 16x.zip', name: 'Crisp PvP 16x', place: 'Downloads', modified_ms: hoursAgo(6) },
  { path: 'C:\\Users\\Sample\\AppData\\Roaming\\.minecraft\\resourcepacks\\Soft Stone.zip', name: 'Soft Stone', place: 'Minecraft', modified_ms: hoursAgo(24 * 9) },
];

export const packSource = (project, title, file) => ({ kind: 'pack', project, title, file });

const packHit = (projectId, title, author, downloads) => ({
  project_id: projectId,
  slug: title.toLowerCase().replaceAll(' ', '-'),
  title,
  description: 'A resource pack.',
  icon_url: generatedPicture(projectId),
  downloads,
  author,
  categories: ['pvp'],
  project_type: 'resourcepack',
  date_modified: new Date(hoursAgo(30)).toISOString(),
});

export const studioPackHits = [
  packHit('crisppvp1', 'Crisp PvP', 'tessaline', 1_240_000),
  packHit('lowfire01', 'Low Fire', 'mirelight', 860_000),
  packHit('clearglas', 'Clear Crystals', 'orrin_vale', 312_000),
];
