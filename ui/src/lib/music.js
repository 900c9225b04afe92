// The music player's and the Music screen's plain rules: saved preferences, the
// shuffle, list times, search matches, Spotify words and which pictures may show.

export const prefsKey = 'corvanel.music';
export const lastKey = 'corvanel.music.last';
export const repeatModes = Object.freeze(['off', 'all', 'one']);

const clamp01 = (value) => Math.min(1, Math.max(0, value));

// The saved preferences over the defaults; anything unreadable keeps its default.
export function readPrefs(text) {
  const prefs = { volume: 0.7, shuffle: false, repeat: 'off' };
  let saved;
  try {
    saved = JSON.parse(text);
  } catch {
    return prefs;
  }
  if (!saved || typeof saved !== 'object') return prefs;
  if (typeof saved.volume === 'number' && !Number.isNaN(saved.volume)) prefs.volume = clamp01(saved.volume);
  if (typeof saved.shuffle === 'boolean') prefs.shuffle = saved.shuffle;
  if (saved.repeat === 'all' || saved.repeat === 'one') prefs.repeat = saved.repeat;
  return prefs;
}

// The saved last song: its path, a start time of 0 or more, and the queue's paths
// (just the song's when the queue is not a list); null when there is none to use.
export function readLast(text) {
  let saved;
  try {
    saved = JSON.parse(text);
  } catch {
    return null;
  }
  if (!saved || typeof saved !== 'object' || typeof saved.path !== 'string') return null;
  const time = typeof saved.time === 'number' && Number.isFinite(saved.time) && saved.time >= 0 ? saved.time : 0;
  const queue = Array.isArray(saved.queue) ? saved.queue : [saved.path];
  return { path: saved.path, time, queue };
}

export const nextRepeat = (mode) => repeatModes[(repeatModes.indexOf(mode) + 1) % repeatModes.length];

export const clampVolume = (value) => clamp01(value);

// A uniform Fisher–Yates shuffle from the end, on a copy.
export function shuffled(list, random = Math.random) {
  const copy = [...list];
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

// The same file can be listed under two music folders, one nested in the other.
export const trackKey = (track) => track.path + '\n' + track.folder;

// The value of a remote control counts only as a finite number.
export const controlValue = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function totalTime(tracks) {
  const seconds = tracks.reduce((sum, track) => sum + (Number(track.duration_ms) || 0) / 1000, 0);
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)} h ${Math.floor((seconds % 3600) / 60)} min`;
  return `${Math.round(seconds / 60)} min`;
}

const contains = (text, needle) => String(text ?? '').toLowerCase().includes(needle);

export const matchesTrack = (track, needle) =>
  contains(track.title, needle) || contains(track.artist, needle) || contains(track.album, needle);

// The songs a filter keeps: title, artist or album holding its text, any case.
export function filterTracks(tracks, filter) {
  const needle = String(filter ?? '').toLowerCase();
  return needle ? tracks.filter((track) => matchesTrack(track, needle)) : tracks;
}

// The first six songs of the library a search of two characters or more finds.
export function localMatches(tracks, query) {
  const needle = String(query ?? '').trim().toLowerCase();
  if (needle.length < 2) return null;
  const found = [];
  for (const track of tracks) {
    if (matchesTrack(track, needle)) found.push(track);
    if (found.length === 6) break;
  }
  return found;
}

export const searchReady = (query) => String(query ?? '').trim().length >= 2;

const kindWords = { playlist: 'Playlist', album: 'Album', track: 'Song', artist: 'Artist', show: 'Podcast', episode: 'Episode' };
export const kindWord = (kind) => kindWords[kind] ?? kind;

// Kinds with a view of their own in the launcher; the rest open in Spotify.
export const hasSpotifyView = (kind) => kind === 'album' || kind === 'artist' || kind === 'playlist';

export const isSaved = (links, kind, id) => links.some((link) => link.kind === kind && link.id === id);

// Covers from the back end are data addresses of images; anything else is not shown.
export const coverSrc = (value) => (typeof value === 'string' && value.startsWith('data:image/') ? value : null);

// Spotify pictures come from the online service and show only over https.
export const spotifyImage = (value) => (typeof value === 'string' && value.startsWith('https://') ? value : null);

const audioTypes = {
  mp3: 'audio/mpeg', m4a: 'audio/mp4', ogg: 'audio/ogg', oga: 'audio/ogg', opus: 'audio/ogg', wav: 'audio/wav', flac: 'audio/flac',
};

// The media type of a song by its extension, for the player to pick its decoder.
export const audioType = (path) => audioTypes[/\.([^./\\]+)$/.exec(String(path))?.[1]?.toLowerCase()] ?? '';

export const isView = (a, b) =>
  a.kind === b.kind && (a.path ?? null) === (b.path ?? null) && a.type === b.type && a.id === b.id;
