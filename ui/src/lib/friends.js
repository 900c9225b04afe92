// The rules of the Friends screen that need no page: the texts built from the online
// service's replies, which resource packs may be shared, which instance a choice
// stands for, and which pictures may be shown.
import { timeAgo } from './format.js';

export const nameLimit = 16;
export const pollMs = 60_000;
const leftOutShown = 4;

const listOf = (value) => (Array.isArray(value) ? value : []);

export function requestMessage(reply) {
  const name = reply?.name ?? '';
  return reply?.status === 'friends' ? `You and ${name} are friends now.` : `Request sent to ${name}.`;
}

// " Not on Modrinth, left out: a, b, c, d and 2 more." — empty when nothing was left out.
export function leftOutLine(leftOut) {
  const names = listOf(leftOut).map(String);
  if (names.length === 0) return '';
  const more = names.length > leftOutShown ? ` and ${names.length - leftOutShown} more` : '';
  return ` Not on Modrinth, left out: ${names.slice(0, leftOutShown).join(', ')}${more}.`;
}

export const sharedMessage = (name, reply) => `Shared with ${name}.` + leftOutLine(reply?.leftOut);

// The service gives times in seconds; a missing one shows no time rather than a wrong one.
export function agoText(seconds, now = Date.now()) {
  const value = Number(seconds);
  return seconds != null && Number.isFinite(value) ? timeAgo(value * 1000, now) : '';
}

export const isPackShare = (share) => share?.kind === 'pack';

export function shareLine(share, now = Date.now()) {
  let what = 'Resource pack';
  if (!isPackShare(share)) {
    const payload = share?.payload ?? {};
    const version = payload.minecraft == null || payload.minecraft === '' ? '?' : payload.minecraft;
    what = `Modpack · ${listOf(payload.mods).length} mods · Minecraft ${version}`;
  }
  return `${what} · from ${share?.fromName ?? ''} · ${agoText(share?.created, now)}`;
}

// A poll's reply with every entry that did not change kept as the object already
// shown, and a list that did not change kept whole, so the page redraws only what
// changed.
export function keepUnchanged(previous, next) {
  if (previous?.connected !== true || next?.connected !== true) return next;
  const kept = { ...next };
  for (const [list, id] of [['friends', 'uuid'], ['incoming', 'uuid'], ['outgoing', 'uuid'], ['shares', 'id']]) {
    kept[list] = keepEntries(previous[list], next[list], id);
  }
  return kept;
}

function keepEntries(old, fresh, id) {
  if (!Array.isArray(old) || !Array.isArray(fresh)) return fresh;
  const byId = new Map(old.map((entry) => [entry?.[id], entry]));
  const entries = fresh.map((entry) => {
    const shown = byId.get(entry?.[id]);
    return shown !== undefined && sameEntry(shown, entry) ? shown : entry;
  });
  return entries.length === old.length && entries.every((entry, i) => entry === old[i]) ? old : entries;
}

// Entries are flat but for a share's payload, which is compared whole.
function sameEntry(a, b) {
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return a === b;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => {
    const x = a[key];
    const y = b[key];
    if (x === y) return true;
    return typeof x === 'object' && typeof y === 'object' && x !== null && y !== null && JSON.stringify(x) === JSON.stringify(y);
  });
}

export function countLine(friends) {
  const list = listOf(friends);
  return `${list.filter((friend) => friend?.online === true).length} online · ${list.length}`;
}

// Only enabled resource packs that Modrinth knows can travel.
export const shareablePacks = (items) =>
  listOf(items).filter((item) => item?.kind === 'resourcepack' && item.enabled === true && item.project_id && item.file);

// A chosen pack that the newly listed packs lack falls back to the whole modpack.
export function packChoice(what, packs) {
  if (what === 'modpack') return what;
  return listOf(packs).some((pack) => 'pack:' + pack.file === what) ? what : 'modpack';
}

// A kept choice whose instance is gone stands for the first instance, so the page
// shows the instance it sends; "" when there is none.
export function instanceOrFirst(id, instances) {
  const list = listOf(instances);
  if (id && list.some((instance) => instance.id === id)) return id;
  return list[0]?.id ?? '';
}

export const instanceLabel = (instance) => `${instance.name} (${instance.minecraft})`;

// A friend's face only from an inline image or an https address (the session
// server's skins); anything else shows the initial.
export function friendSkin(url) {
  if (typeof url !== 'string') return null;
  return url.startsWith('data:image/') || url.startsWith('https://') ? url : null;
}
