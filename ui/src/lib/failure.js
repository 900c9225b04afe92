// How a failure reads for the player: the one place that words the back end's
// error kinds. A failure arrives as a rejected command (an Error with `kind`,
// and where known `said` and `wait_s`), as a finished task's payload (`error`,
// `kind`, `said`, `wait_s`), or as a plain text. What comes back:
// - sentence: what failed, in the player's terms, and what to do;
// - details: the system's own text (the request line, the cause chain), for a
//   Details disclosure that can be copied; null when the sentence is that text;
// - kind and wait: for the way out beside it (Retry, Sign in, Repair).
// `subject` names who failed as the player knows it ("Modrinth", "Microsoft
// sign-in", "The update server"); without it the sentence names no one.

const networkKinds = new Set(['offline', 'timed_out', 'service_failing', 'rate_limited']);

// Kinds whose words never need the system's text: it goes behind Details.
const wordedKinds = new Set([...networkKinds, 'refused', 'not_found', 'disk_full', 'no_permission', 'cancelled']);

// The failure as one record, whatever form it came in.
export function failureOf(failure) {
  if (failure == null) return { text: '', kind: 'other', said: '', wait: null };
  if (typeof failure === 'string') return { text: failure, kind: 'other', said: '', wait: null };
  const text = failure instanceof Error ? failure.message : String(failure.error ?? failure.message ?? '');
  const wait = Number.isFinite(failure.wait_s) ? failure.wait_s : null;
  return { text, kind: failure.kind ?? 'other', said: failure.said ?? '', wait };
}

// "30 seconds", "2 minutes", "1 hour": the wait rounded up to the unit read.
export function waitText(seconds) {
  if (seconds < 60) return plural(Math.max(1, Math.ceil(seconds)), 'second');
  if (seconds < 3600) return plural(Math.ceil(seconds / 60), 'minute');
  return plural(Math.ceil(seconds / 3600), 'hour');
}

function plural(count, unit) {
  return count + ' ' + unit + (count === 1 ? '' : 's');
}

// A link of the chain the player cannot read: a request line, an address, a
// port, a status code, curl's own wording.
function rawLink(link) {
  return /:\/\/|\bHTTP (status )?\d{3}\b|^(GET|POST|PUT|DELETE|PATCH) |\b\d{1,3}(\.\d{1,3}){3}\b|\bport \d+/.test(link);
}

// The chain's readable links, joined again: "download failed: https://…/a.jar:
// size mismatch" reads "download failed: size mismatch".
function readableText(text) {
  const links = text.split(': ').filter((link) => link.trim() !== '' && !rawLink(link));
  return links.join(': ');
}

// A sentence the back end wrote for the player ("Mojang limits how often skins
// can change. Wait a minute and try again."): a capital first and a stop last,
// with no address, port or status code anywhere in it.
function ownSentence(text) {
  return /^[A-Z“]/.test(text) && /[.!?]$/.test(text) && !rawLink(text) && !/\b[1-5]\d\d [A-Z]/.test(text);
}

function sentenceCase(text) {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

function endSentence(text) {
  return /[.!?…”)]$/.test(text) ? text : text + '.';
}

function kindSentence({ kind, said, wait }, subject) {
  const who = subject ?? 'The server';
  switch (kind) {
    case 'offline':
      return `${who} couldn't be reached. Check your connection, then try again.`;
    case 'timed_out':
      return `${who} took too long to answer. Try again in a minute.`;
    case 'service_failing':
      return `${who} is having trouble right now (the problem is on its side). Try again in a few minutes.`;
    case 'rate_limited':
      return `${who} is asking Corvanel to slow down. Try again in ${wait != null ? waitText(wait) : 'a minute'}.`;
    case 'refused':
      return said ? `${who} turned the request down: “${said}”` : `${who} turned the request down.`;
    case 'disk_full':
      return 'The drive is full. Free some space on the drive that holds the data folder, then try again.';
    case 'no_permission':
      return "Corvanel wasn't allowed to change a file. Check that the data folder belongs to you, then try again.";
    case 'cancelled':
      return 'Cancelled.';
    case 'not_found':
      return subject ? `${subject} doesn't have what was asked for.` : 'What was asked for is not there any more.';
    default:
      return 'Something went wrong.';
  }
}

/** @param {unknown} failure @param {{ subject?: string }} [options] */
export function describeFailure(failure, { subject } = {}) {
  const record = failureOf(failure);
  const { text, kind } = record;
  // A refusal or an absence the back end words itself (a sign-in's refusal,
  // a missing instance) keeps its sentence.
  const ownWords = !wordedKinds.has(kind) || ((kind === 'refused' || kind === 'not_found') && text && !rawLink(text));
  if (ownWords) {
    // The system's own sentence stands as it is where it is readable; a raw
    // one is replaced by its readable links, or by the kind's words.
    if (text && !rawLink(text)) return { ...record, sentence: text, details: null };
    const readable = readableText(text);
    const sentence = readable ? endSentence(sentenceCase(readable)) : kindSentence(record, subject);
    return { ...record, sentence, details: text || null };
  }
  // Our own sentence says more than the kind's words; the wait goes beside it.
  if (ownSentence(text)) {
    const wait = kind === 'rate_limited' && record.wait != null ? ` Try again in ${waitText(record.wait)}.` : '';
    return { ...record, sentence: text + wait, details: null };
  }
  return { ...record, sentence: kindSentence(record, subject), details: text || null };
}

// A failure that asking again may mend: the service was away or busy.
export function isPassing(failure) {
  return networkKinds.has(failureOf(failure).kind);
}

/**
 * A failure where it happened, as FailureNote's props: `retry` stays only where
 * asking the same again may mend it (the service was away or busy).
 * @param {unknown} failure @param {{ subject?: string, retry?: () => unknown }} [options]
 */
export function failureAt(failure, { subject, retry } = {}) {
  return { failure, subject, retry: retry && isPassing(failure) ? retry : undefined };
}
