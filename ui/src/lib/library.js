// What the Library and its cards compute from the instance list: the visible list,
// the crash state, the pop-up menu's place.

export const sortKeys = Object.freeze(['played', 'name', 'created']);

// Made when first needed: a collator is slow to build, and start-up sorts by play time.
let collator = null;
const byName = (a, b) => (collator ??= new Intl.Collator()).compare(a, b);

// The instances that match the search, in the chosen order, favourites first. The list
// comes newest played first from the back end, which is the "played" order.
export function visibleInstances(instances, searchText, sortKey) {
  const query = String(searchText ?? '').trim().toLowerCase();
  let list = query
    ? instances.filter(
        (card) => String(card.name ?? '').toLowerCase().includes(query) || String(card.minecraft ?? '').includes(query),
      )
    : [...instances];
  if (sortKey === 'name') list.sort((a, b) => byName(String(a.name ?? ''), String(b.name ?? '')));
  else if (sortKey === 'created') list.sort((a, b) => (b.created_ms ?? 0) - (a.created_ms ?? 0));
  // Array sort is stable: each group keeps the order above.
  return list.sort((a, b) => Number(b.favorite === true) - Number(a.favorite === true));
}

// The last run ended badly: a saved crash, or a launch that was not stopped and gave
// an exit code other than 0 (none counts as 0).
export function crashedLastTime(card, busy) {
  if (busy) return false;
  if (card.last_crash) return true;
  const launch = card.last_launch;
  return !!launch && launch.stopped !== true && (launch.exit_code ?? 0) !== 0;
}

// Mods beyond the pictures shown, never below 0.
export const extraCount = (total, shown) => Math.max(0, (Number(total) || 0) - shown);

const margin = 8;

// The requested corner, moved so the element stays 8 px inside the window.
export function clampToWindow(x, y, width, height, windowWidth, windowHeight) {
  return {
    left: Math.max(margin, Math.min(x, windowWidth - width - margin)),
    top: Math.max(margin, Math.min(y, windowHeight - height - margin)),
  };
}

// A submenu 4 px right of its item, or left of it when it would end closer than 8 px to
// the window's right edge; 5 px above the item's top; then kept inside the window.
export function placeSubmenu(item, width, height, windowWidth, windowHeight) {
  let x = item.right + 4;
  if (x + width > windowWidth - margin) x = item.left - 4 - width;
  return clampToWindow(x, item.top - 5, width, height, windowWidth, windowHeight);
}

// The name a new instance gets until the player types one.
// The kept version while the list holds it, else the newest release listed (the list
// is in the manifest's order, newest first), so the select never shows blank.
export function listedVersion(versions, kept) {
  const ids = (Array.isArray(versions) ? versions : []).map((entry) => entry?.id).filter((id) => typeof id === 'string');
  if (ids.length === 0 || ids.includes(kept)) return kept;
  return ids[0];
}

export const defaultInstanceName = (preset, version) => (preset === 'blank' ? 'Fabric ' : 'Optimized ') + version;
