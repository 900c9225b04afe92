// The Studio's plain rules: sources as the back end writes them, look words, the
// listed slots with the player's own texture picks, and the page's texts.

export const swatches = [
  '#9a5cf0', '#ff6fae', '#ff4d4d', '#ff9a3c', '#ffd34d', '#8bff5a', '#3ee0c8', '#4dc3ff', '#4d6bff', '#ffffff', '#3a3a44',
];
export const firstColour = swatches[0];
export const picksGroup = 'Your picks';

const lookLabels = { clear: 'Clear glass', low: 'Lower', small: 'Smaller' };

export const defaultSource = Object.freeze({ kind: 'own', look: 'plain', colour: null });

// The source in the back end's written form: "kind" first, a missing colour as null.
// Preview keys are made from it, so a choice read back from the back end and the same
// look made here share one key.
export function writtenSource(source) {
  if (source?.kind === 'pack') {
    return { kind: 'pack', project: source.project, title: source.title, file: source.file };
  }
  if (source?.kind === 'own') return { kind: 'own', look: source.look, colour: source.colour ?? null };
  return { ...defaultSource };
}

export const previewKey = (slotId, source) => `${slotId}|${JSON.stringify(writtenSource(source))}`;

export const isDefaultSource = (source) =>
  source?.kind === 'own' && source.look === 'plain' && (source.colour ?? null) === null;

// What `studio_choose` is sent: the game's own look goes back as none.
export const sentSource = (source) => (source == null || isDefaultSource(source) ? null : writtenSource(source));

export function lookWords(look) {
  if (typeof look !== 'string' || look === 'plain') return [];
  return look.split(' ').filter((word) => word !== '');
}

export function joinLook(words) {
  const sorted = [...new Set(words)].sort();
  return sorted.length === 0 ? 'plain' : sorted.join(' ');
}

export const lookLabel = (word) => lookLabels[word] ?? word;

// The own source after a chip press; a pack choice starts again from the game's own look.
export function toggledLook(choice, word) {
  const own = choice?.kind === 'own' ? writtenSource(choice) : { ...defaultSource };
  const words = lookWords(own.look);
  const next = words.includes(word) ? words.filter((w) => w !== word) : [...words, word];
  return { ...own, look: joinLook(next) };
}

export function withColour(choice, colour) {
  const own = choice?.kind === 'own' ? writtenSource(choice) : { ...defaultSource };
  return { ...own, colour };
}

export function describeSource(source) {
  if (!source) return "Minecraft's own";
  if (source.kind === 'pack') return source.title;
  const parts = lookWords(source.look).map(lookLabel);
  if (source.colour) parts.push('colour');
  return parts.length === 0 ? "Minecraft's own" : parts.join(', ');
}

export const isTextureId = (id) => typeof id === 'string' && id.startsWith('tex:');

export function labelFromTextureId(id) {
  const name = id
    .replace(/^tex:(block|item)\//, '')
    .replace(/\.png$/, '')
    .replaceAll('_', ' ');
  return name.charAt(0).toUpperCase() + name.slice(1);
}

export const texturePick = (id, labels) => ({
  id,
  label: labels.get(id) ?? labelFromTextureId(id),
  group: picksGroup,
  looks: ['colour'],
});

// The slot list: the texture picks among the choices, then the fixed slots, filtered
// by the search text and grouped in order of first appearance.
export function listedGroups(slots, choices, labels, query) {
  const picks = Object.keys(choices ?? {})
    .filter(isTextureId)
    .map((id) => texturePick(id, labels));
  const needle = query.trim().toLowerCase();
  const shown = [...picks, ...slots].filter(
    (slot) => needle === '' || slot.label.toLowerCase().includes(needle) || slot.group.toLowerCase().includes(needle),
  );
  const groups = [];
  for (const slot of shown) {
    let group = groups.find((g) => g.name === slot.group);
    if (!group) groups.push((group = { name: slot.group, slots: [] }));
    group.slots.push(slot);
  }
  return groups;
}

export function selectedSlotOf(slots, id, labels) {
  const slot = slots.find((s) => s.id === id);
  if (slot) return slot;
  return isTextureId(id) ? texturePick(id, labels) : null;
}

export const slotLabel = (slots, id) => slots.find((slot) => slot.id === id)?.label ?? id;

export const packHasLine = (result, slot) =>
  (result.slots.includes(slot.id) ? 'Has ' : 'No ') + slot.label.toLowerCase();

export function nothingForText(title, label, packSlotLabels) {
  const has = packSlotLabels.length > 0 ? '; it has ' + packSlotLabels.join(', ') : '';
  return `${title} has nothing for ${label ?? 'this'}${has}.`;
}

// The title of a picked pack file: its name without ".zip".
export function packFileTitle(path) {
  const name = String(path ?? '').split(/[\\/]/).pop() ?? '';
  return name.replace(/\.zip$/i, '') || 'That pack';
}

// The chosen instance while it exists, else the first one (none without instances).
export const validTarget = (current, instances) =>
  instances.some((card) => card.id === current) ? current : (instances[0]?.id ?? '');

export const safePicture = (src) => (typeof src === 'string' && /^data:image\//i.test(src) ? src : '');
