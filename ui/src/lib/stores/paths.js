// The kinds of file a player can bring in, told by their extension.

export const packExtensions = Object.freeze(['lcpack', 'mrpack', 'zip', 'corvanelpack']);
export const modExtensions = Object.freeze(['jar', 'litemod']);

export const modFileRefusal = 'Mods go into an instance: open it and drop them on its Content tab.';

// The text after the last "." of the path, lower-cased; the whole path when it has none.
export function fileExtension(path) {
  const text = String(path ?? '');
  const dot = text.lastIndexOf('.');
  return (dot < 0 ? text : text.slice(dot + 1)).toLowerCase();
}

export const isPackFile = (path) => packExtensions.includes(fileExtension(path));
export const isModFile = (path) => modExtensions.includes(fileExtension(path));

// At most `limit` characters, counted as the player sees them (a pair of UTF-16 units
// is one character and is never cut in half).
export function cutText(text, limit) {
  return Array.from(String(text ?? '')).slice(0, limit).join('');
}
