// The Screenshots page's filter, its grid laid out in rows of 16:9 pictures, and where
// the viewer goes when a picture leaves the list.

export const shotKey = (shot) => shot.instance_id + '/' + shot.file;

export function filteredShots(shots, filter) {
  if (!Array.isArray(shots)) return [];
  return filter === 'all' ? shots : shots.filter((shot) => shot.instance_id === filter);
}

// Each instance once, in the order it first appears.
export function instanceChoices(shots) {
  const seen = new Map();
  for (const shot of shots ?? []) if (!seen.has(shot.instance_id)) seen.set(shot.instance_id, shot.instance_name);
  return [...seen].map(([id, name]) => ({ id, name }));
}

export const gridGap = 12;
export const minColumn = 240;
export const captionHeight = 46;

// Columns at least `minColumn` wide filling `width`; a row is a 16:9 picture and its
// caption.
export function gridLayout(width, count) {
  const usable = Math.max(minColumn, Number(width) || 0);
  const columns = Math.max(1, Math.floor((usable + gridGap) / (minColumn + gridGap)));
  const cellWidth = (usable - gridGap * (columns - 1)) / columns;
  const rowHeight = Math.round((cellWidth * 9) / 16) + captionHeight;
  const rows = Math.ceil(count / columns);
  const height = rows > 0 ? rows * rowHeight + (rows - 1) * gridGap : 0;
  return { columns, cellWidth, rowHeight, rows, height };
}

// Where the viewer stands once a picture left the filtered list: on the same place,
// or on the new last picture, or closed (null) when none are left.
export function viewerAfterRemoval(index, length) {
  if (index == null) return null;
  if (length === 0) return null;
  return Math.min(index, length - 1);
}

export function stepViewer(index, delta, length) {
  if (index == null || length === 0) return index;
  return Math.min(length - 1, Math.max(0, index + delta));
}
