// The small formatting functions every screen uses for times, sizes and counts.
// Rounding is to the nearest integer with halves up, also for fixed decimals:
// toFixed rounds the binary value (1.005 → "1.00") and halves to even in places.

const enDash = '–';

export function roundHalfUp(value) {
  // toPrecision drops the float noise of a scaled value (0.15 * 10 = 1.4999…).
  return Math.floor(Number(value.toPrecision(12)) + 0.5);
}

// value with exactly `decimals` digits after the point, halves rounded up.
export function fixed(value, decimals) {
  if (decimals === 0) return String(roundHalfUp(value));
  const scale = 10 ** decimals;
  const scaled = roundHalfUp(value * scale);
  const sign = scaled < 0 ? '-' : '';
  const digits = String(Math.abs(scaled)).padStart(decimals + 1, '0');
  return sign + digits.slice(0, -decimals) + '.' + digits.slice(-decimals);
}

export function formatSeconds(ms) {
  if (ms == null || !Number.isFinite(Number(ms))) return enDash;
  return fixed(Number(ms) / 1000, 1) + ' s';
}

export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1_000_000) return Math.max(1, roundHalfUp(n / 1000)) + ' KB';
  return fixed(n / 1_000_000, n < 10_000_000 ? 1 : 0) + ' MB';
}

export function formatCount(n) {
  const value = Number(n);
  if (value >= 1_000_000) return fixed(value / 1_000_000, value < 10_000_000 ? 1 : 0) + 'M';
  if (value >= 1_000) return fixed(value / 1_000, value < 10_000 ? 1 : 0) + 'k';
  return String(n);
}

export function timeAgo(ms, now = Date.now()) {
  const s = Math.max(0, (now - ms) / 1000);
  if (s < 60) return 'just now';
  if (s < 3600) return roundHalfUp(s / 60) + 'm ago';
  if (s < 86400) return roundHalfUp(s / 3600) + 'h ago';
  const d = roundHalfUp(s / 86400);
  if (d === 1) return 'yesterday';
  if (d < 14) return d + ' days ago';
  if (d < 60) return roundHalfUp(d / 7) + ' weeks ago';
  const m = roundHalfUp(d / 30);
  if (m < 24) return m + ' months ago';
  return roundHalfUp(d / 365) + ' years ago';
}

export function lastPlayedText(ms, now = Date.now()) {
  return ms ? 'Last played ' + timeAgo(ms, now) : 'Never played';
}

export function formatPlaytime(ms) {
  if (ms == null || !(ms >= 60_000)) return '';
  const t = roundHalfUp(ms / 60_000);
  if (t < 60) return t === 1 ? '1 minute' : t + ' minutes';
  const h = Math.floor(t / 60);
  return h === 1 ? '1 hour' : h + ' hours';
}

// One formatter for every date: building one per call costs more than the formatting,
// which long file lists feel. Its output is toLocaleString's with the same options.
let dateFormat = null;
export function formatDate(ms) {
  dateFormat ??= new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  return dateFormat.format(new Date(ms));
}

export function plural(n, word, pluralForm = word + 's') {
  return n + ' ' + (n === 1 ? word : pluralForm);
}

export function formatClock(seconds) {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const minutes = Math.floor(s / 60);
  return minutes + ':' + String(Math.floor(s % 60)).padStart(2, '0');
}

export function baseName(path) {
  const text = String(path ?? '');
  const parts = text.split(/[\\/]/).filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : text;
}

// The failure text of a rejected command or a thrown error, shown unchanged.
export function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}
