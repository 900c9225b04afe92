import { SvelteMap } from 'svelte/reactivity';
import { api as realApi } from '../api/api.js';
import { inShell as realInShell } from '../api/bridge.js';
import { onEvent } from '../api/events.js';
import { assetUrl as realAssetUrl } from '../api/transport.js';
import { errorText } from '../format.js';
import {
  audioType, clampVolume, controlValue, coverSrc, lastKey, nextRepeat, prefsKey, readLast, readPrefs, shuffled, trackKey,
} from '../music.js';

export const saveEveryMs = 5000;
export const unplayable = 'These songs could not be played.';

const quiet = () => {};

// The web view's media player reads no custom scheme (only http, file, data and
// blob addresses), so a song is fetched from the asset origin whole and played
// from memory.
async function fetchSource(url, path) {
  const response = await fetch(url);
  if (!response.ok) throw new Error('could not read the song: ' + response.status);
  return URL.createObjectURL(new Blob([await response.arrayBuffer()], { type: audioType(path) }));
}

function browserStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The launcher's own music player: the library, the queue and the one audio element,
// the saved preferences and position, the reports to the back end and the control
// from the game. Every screen and the dock work on the one instance below.
export class MusicPlayer {
  folders = $state.raw([]);
  tracks = $state.raw([]);
  loaded = $state(false);
  loading = $state(false);
  error = $state(null);
  queue = $state.raw([]);
  at = $state(-1);
  current = $derived(this.at >= 0 ? (this.queue[this.at] ?? null) : null);
  playing = $state(false);
  time = $state(0);
  duration = $state(0);
  cover = $state(null);
  volume = $state(0.7);
  shuffle = $state(false);
  repeat = $state('off');
  thumbs = new SvelteMap();

  #asked = new Set();
  #savedAt = 0;
  #audio = null;
  #failures = 0;
  #beforeMute = 0.7;
  // Each library request has a number; only the newest one's reply is taken, so a
  // slow listing cannot bring back folders a later change removed.
  #request = 0;
  #loadRunning = false;
  // Each started song has a number, for its cover that may arrive after the next song.
  #started = 0;
  // The saved time a restored song still has to jump to: until then the element's
  // own position (0) is not the song's.
  #jumpTo = null;
  #source = null;

  constructor({
    api = realApi,
    inShell = realInShell,
    assetUrl = realAssetUrl,
    storage = browserStorage(),
    makeAudio = () => new Audio(),
    openSource = fetchSource,
    closeSource = (url) => URL.revokeObjectURL(url),
    mediaSession = globalThis.navigator?.mediaSession ?? null,
    random = Math.random,
  } = {}) {
    this.api = api;
    this.inShell = inShell;
    this.assetUrl = assetUrl;
    this.storage = storage;
    this.makeAudio = makeAudio;
    this.openSource = openSource;
    this.closeSource = closeSource;
    this.mediaSession = mediaSession;
    this.random = random;
    const prefs = readPrefs(this.#read(prefsKey));
    this.volume = prefs.volume;
    this.shuffle = prefs.shuffle;
    this.repeat = prefs.repeat;
  }

  // The page-wide hooks: the game's control and the save when the page goes away.
  attach() {
    if (this.inShell) onEvent('music-control', (payload) => this.control(payload));
    globalThis.addEventListener?.('pagehide', () => this.remember());
    globalThis.addEventListener?.('beforeunload', () => this.remember());
  }

  #read(key) {
    try {
      return this.storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  #write(key, value) {
    try {
      if (value === null) this.storage?.removeItem(key);
      else this.storage?.setItem(key, JSON.stringify(value));
    } catch {
      // A full or blocked storage only loses the saved state.
    }
  }

  songsOf(folder) {
    return folder == null ? this.tracks : this.tracks.filter((track) => track.folder === folder);
  }

  async load() {
    if (this.#loadRunning) return;
    this.#loadRunning = true;
    const mine = ++this.#request;
    this.loading = true;
    this.error = null;
    try {
      const library = await this.api.musicLibrary();
      if (mine === this.#request) this.#take(library);
      this.restore();
      this.report();
    } catch (failure) {
      if (mine === this.#request) this.error = errorText(failure);
    } finally {
      this.#loadRunning = false;
      this.loaded = true;
      if (mine === this.#request) this.loading = false;
    }
  }

  async setFolders(folders) {
    const mine = ++this.#request;
    this.loading = true;
    this.error = null;
    try {
      const library = await this.api.musicSetFolders([...folders]);
      if (mine === this.#request) {
        this.#take(library);
        // A folder the back end refused is named, never silently dropped.
        const refused = Array.isArray(library?.refused) ? library.refused : [];
        if (refused.length) this.error = refused.map((r) => `${r.folder}: ${r.reason}`).join(' ');
      }
    } catch (failure) {
      if (mine === this.#request) this.error = errorText(failure);
    } finally {
      if (mine === this.#request) this.loading = false;
    }
  }

  #take(library) {
    this.folders = Array.isArray(library?.folders) ? library.folders : [];
    this.tracks = Array.isArray(library?.tracks) ? library.tracks : [];
    const current = this.current;
    if (!current) return;
    const byKey = new Map(this.tracks.map((track) => [trackKey(track), track]));
    if (!byKey.has(trackKey(current))) {
      if (this.#audio) {
        this.#audio.pause();
        this.#audio.removeAttribute('src');
        this.#audio.load();
      }
      if (this.#source) this.closeSource(this.#source);
      this.#source = null;
      this.#started += 1;
      this.queue = [];
      this.at = -1;
      this.playing = false;
      this.cover = null;
      this.report();
      return;
    }
    const kept = this.queue.filter((track) => byKey.has(trackKey(track)));
    const at = kept.indexOf(current);
    this.queue = kept.map((track) => byKey.get(trackKey(track)));
    this.at = at;
  }

  restore() {
    if (this.current) return;
    const last = readLast(this.#read(lastKey));
    if (!last) return;
    const byPath = new Map();
    for (const track of this.tracks) if (!byPath.has(track.path)) byPath.set(track.path, track);
    const list = last.queue.map((path) => byPath.get(path)).filter(Boolean);
    const index = list.findIndex((track) => track.path === last.path);
    if (index < 0) return;
    this.queue = list;
    this.#start(index, last.time, false);
  }

  want(path, size) {
    const key = size + ':' + path;
    if (this.#asked.has(key)) return;
    this.#asked.add(key);
    this.api.musicCover(path, size).then(
      (reply) => this.thumbs.set(key, coverSrc(reply)),
      () => this.thumbs.set(key, null),
    );
  }

  playFolder(folder = null, shuffle = false) {
    const songs = this.songsOf(folder);
    if (songs.length === 0) return;
    if (shuffle && !this.shuffle) this.toggleShuffle();
    this.play(songs, shuffle ? Math.floor(this.random() * songs.length) : 0);
  }

  play(list, index) {
    if (!list[index]) return;
    let copy = [...list];
    if (this.shuffle) {
      const [chosen] = copy.splice(index, 1);
      copy = [chosen, ...shuffled(copy, this.random)];
      index = 0;
    }
    // A new list is a new run of tries: failures of the last one do not count here.
    this.#failures = 0;
    this.queue = copy;
    this.#start(index);
  }

  #start(index, startTime = 0, autoplay = true) {
    const song = this.queue[index];
    if (!song) return;
    const number = ++this.#started;
    this.at = index;
    this.time = startTime;
    this.duration = (Number(song.duration_ms) || 0) / 1000;
    this.cover = null;
    const audio = this.#element();
    audio.loop = this.repeat === 'one';
    this.#jumpTo = null;
    if (this.inShell) {
      this.#jumpTo = startTime > 0 ? startTime : null;
      // The song before stops at once, not when the next one has been read.
      if (!audio.paused) audio.pause();
      if (!autoplay) this.playing = false;
      this.#open(audio, song, number, startTime, autoplay);
    } else {
      this.playing = autoplay;
    }
    this.remember();
    this.#describe(song);
    this.api.musicCover(song.path).then(
      (reply) => {
        if (number !== this.#started) return;
        this.cover = coverSrc(reply);
        this.#describe(song);
      },
      quiet,
    );
  }

  async #open(audio, song, number, startTime, autoplay) {
    let url;
    try {
      url = await this.openSource(this.assetUrl(song.path), song.path);
    } catch {
      if (number === this.#started) this.#failed();
      return;
    }
    if (number !== this.#started) {
      this.closeSource(url);
      return;
    }
    if (this.#source) this.closeSource(this.#source);
    this.#source = url;
    audio.src = url;
    if (startTime > 0) {
      const jump = () => {
        if (number !== this.#started || this.#jumpTo === null) return;
        this.#jumpTo = null;
        audio.currentTime = startTime;
      };
      audio.addEventListener('loadedmetadata', jump, { once: true });
    }
    if (autoplay) audio.play()?.catch?.(quiet);
  }

  // The system's media controls show the song and its cover.
  #describe(song) {
    const session = this.mediaSession;
    if (!session || typeof globalThis.MediaMetadata !== 'function') return;
    try {
      session.metadata = new globalThis.MediaMetadata({
        title: song.title,
        artist: song.artist,
        album: song.album,
        artwork: this.cover ? [{ src: this.cover }] : [],
      });
    } catch {
      // Media controls are a nicety.
    }
  }

  #element() {
    if (this.#audio) return this.#audio;
    const audio = this.makeAudio();
    audio.preload = 'auto';
    audio.volume = this.volume;
    audio.addEventListener('timeupdate', () => {
      if (this.#jumpTo !== null) return;
      this.time = audio.currentTime;
      if (Date.now() - this.#savedAt > saveEveryMs) this.remember();
    });
    audio.addEventListener('durationchange', () => {
      this.duration = Number.isFinite(audio.duration) ? audio.duration : 0;
    });
    audio.addEventListener('play', () => {
      this.playing = true;
      this.report();
    });
    audio.addEventListener('pause', () => {
      this.playing = false;
      this.report();
      this.remember();
    });
    audio.addEventListener('seeked', () => this.report());
    audio.addEventListener('loadedmetadata', () => this.report());
    audio.addEventListener('playing', () => (this.#failures = 0));
    audio.addEventListener('ended', () => this.next(true));
    audio.addEventListener('error', () => this.#failed());
    this.#audio = audio;
    this.#registerActions();
    return audio;
  }

  #failed() {
    // An element without a source (the library dropped the song) reports no song.
    if (!this.current) return;
    this.#failures += 1;
    if (this.#failures >= this.queue.length) {
      this.error = unplayable;
      this.playing = false;
      return;
    }
    this.error = 'Skipped ' + (this.current?.title || 'a song') + ': it could not be played.';
    this.next(true);
  }

  #registerActions() {
    const session = this.mediaSession;
    if (!session?.setActionHandler) return;
    const actions = {
      play: () => this.toggle(true),
      pause: () => this.toggle(false),
      nexttrack: () => this.next(),
      previoustrack: () => this.prev(),
      seekto: (details) => this.seek(Number(details?.seekTime) || 0),
    };
    for (const [action, handler] of Object.entries(actions)) {
      try {
        session.setActionHandler(/** @type {MediaSessionAction} */ (action), handler);
      } catch {
        // An action the web view does not know.
      }
    }
  }

  toggle(want) {
    if (!this.current) {
      if (this.tracks.length > 0) this.play(this.tracks, 0);
      return;
    }
    const play = want ?? !this.playing;
    if (!this.inShell) {
      this.playing = play;
      return;
    }
    const audio = this.#element();
    if (play) audio.play()?.catch?.(quiet);
    else audio.pause();
  }

  next(automatic = false) {
    if (this.queue.length === 0) return;
    let index = this.at + 1;
    if (index >= this.queue.length) {
      if (automatic && this.repeat === 'off') {
        this.playing = false;
        this.at = -1;
        this.report();
        this.remember();
        return;
      }
      index = 0;
    }
    this.#start(index);
  }

  prev() {
    if (this.queue.length === 0) return;
    if (this.time > 3) {
      this.seek(0);
      return;
    }
    const length = this.queue.length;
    this.#start((Math.max(this.at, 0) - 1 + length) % length);
  }

  seek(seconds) {
    this.#jumpTo = null;
    this.time = seconds;
    if (this.inShell && this.#audio) this.#audio.currentTime = seconds;
  }

  setVolume(value) {
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    this.volume = clampVolume(value);
    if (this.#audio) this.#audio.volume = this.volume;
    this.save();
  }

  toggleMute() {
    if (this.volume > 0) {
      this.#beforeMute = this.volume;
      this.setVolume(0);
    } else {
      this.setVolume(this.#beforeMute || 0.7);
    }
  }

  toggleShuffle() {
    this.shuffle = !this.shuffle;
    const current = this.current;
    if (current) {
      let others = this.queue.filter((_, i) => i !== this.at);
      if (this.shuffle) {
        others = shuffled(others, this.random);
      } else {
        const order = new Map(this.tracks.map((track, i) => [trackKey(track), i]));
        others.sort((a, b) => (order.get(trackKey(a)) ?? 0) - (order.get(trackKey(b)) ?? 0));
      }
      this.queue = [current, ...others];
      this.at = 0;
    }
    this.save();
  }

  cycleRepeat() {
    this.repeat = nextRepeat(this.repeat);
    if (this.#audio) this.#audio.loop = this.repeat === 'one';
    this.save();
  }

  save() {
    this.report();
    this.#write(prefsKey, { volume: this.volume, shuffle: this.shuffle, repeat: this.repeat });
  }

  remember() {
    this.#savedAt = Date.now();
    const current = this.current;
    this.#write(
      lastKey,
      current ? { path: current.path, time: this.time, queue: this.queue.map((track) => track.path) } : null,
    );
  }

  report() {
    if (!this.inShell) return;
    const song = this.current;
    const player = song
      ? {
          path: song.path,
          title: song.title,
          artist: song.artist,
          album: song.album,
          playing: this.playing,
          position_ms: Math.round(this.time * 1000),
          duration_ms: Math.round(this.duration * 1000),
        }
      : null;
    const prefs = { volume: this.volume, shuffle: this.shuffle, repeat: this.repeat };
    this.api.musicReport(player, prefs).catch(quiet);
  }

  // "music-control" from the game. The first command after a start needs the library
  // it acts on; one that comes while a listing is under way acts on what is there.
  async control(payload) {
    const { action, value: rawValue, folder, path } = payload ?? {};
    if ((!this.loaded || action === 'reload') && !this.#loadRunning) await this.load();
    const value = controlValue(rawValue);
    const folderOrAll = folder ? folder : null;
    switch (action) {
      case 'toggle':
        return this.toggle();
      case 'next':
        return this.next();
      case 'previous':
        return this.prev();
      case 'volume_up':
        return this.setVolume(this.volume + 0.1);
      case 'volume_down':
        return this.setVolume(this.volume - 0.1);
      case 'volume':
        if (value !== null) this.setVolume(value);
        return;
      case 'seek':
        if (value !== null && this.current) this.seek(Math.max(0, value));
        return;
      case 'shuffle':
        return this.toggleShuffle();
      case 'repeat':
        return this.cycleRepeat();
      case 'play_folder':
        return this.playFolder(folderOrAll, value === 1);
      case 'play_track': {
        const list = this.songsOf(folderOrAll);
        const index = list.findIndex((track) => track.path === path);
        if (index >= 0) this.play(list, index);
        return;
      }
      default:
    }
  }
}

export const pollMs = 1500;
export const tickMs = 250;
export const recheckMs = 300;

// What another application plays, through the system's media control.
export class SystemMedia {
  now = $state.raw(null);
  cover = $state(null);
  ms = $state(0);

  #polledAt = 0;
  #coverKey = '';
  #users = 0;
  #pollTimer = null;
  #tickTimer = null;

  constructor({ api = realApi } = {}) {
    this.api = api;
  }

  use() {
    this.#users += 1;
    if (this.#users === 1) {
      this.poll();
      this.#pollTimer = setInterval(() => this.poll(), pollMs);
      this.#tickTimer = setInterval(() => this.#tick(), tickMs);
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.#users -= 1;
      if (this.#users === 0) {
        clearInterval(this.#pollTimer);
        clearInterval(this.#tickTimer);
      }
    };
  }

  #tick() {
    const now = this.now;
    if (!now?.playing) return;
    const length = Number(now.duration_ms) || 0;
    const guess = (Number(now.position_ms) || 0) + (Date.now() - this.#polledAt);
    this.ms = length > 0 ? Math.min(length, guess) : guess;
  }

  async poll() {
    let now;
    try {
      now = await this.api.mediaNow();
    } catch {
      this.now = null;
      return;
    }
    now = now && typeof now === 'object' ? now : null;
    this.now = now;
    this.#polledAt = Date.now();
    this.ms = Number(now?.position_ms) || 0;
    const key = now ? [now.app, now.title, now.artist, now.album].join('|') : '';
    if (key !== this.#coverKey || (now && !this.cover)) {
      this.#coverKey = key;
      if (!now) {
        this.cover = null;
        return;
      }
      try {
        const cover = coverSrc(await this.api.mediaCover());
        if (this.#coverKey === key) this.cover = cover;
      } catch {
        if (this.#coverKey === key) this.cover = null;
      }
    }
  }

  async control(action, positionMs = null) {
    try {
      await this.api.mediaControl(action, positionMs);
    } catch {
      return;
    }
    if (action === 'seek' && positionMs != null) this.ms = positionMs;
    setTimeout(() => this.poll(), recheckMs);
  }
}

export const musicPlayer = new MusicPlayer();
musicPlayer.attach();
export const systemMedia = new SystemMedia();
