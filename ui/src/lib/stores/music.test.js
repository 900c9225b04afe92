import { afterEach, describe, expect, it, vi } from 'vitest';
import { MusicPlayer, SystemMedia, unplayable } from './music.svelte.js';

const song = (n, folder = '/m/a', seconds = 100) => ({
  path: `${folder}/${n}.mp3`, title: `Song ${n}`, artist: 'Artist', album: 'Album', duration_ms: seconds * 1000, folder,
});
const library = { folders: ['/m/a', '/m/b'], tracks: [song(1), song(2), song(3), song(4, '/m/b')] };

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
}

// An audio element as far as the player uses it.
class FakeAudio extends EventTarget {
  paused = true;
  currentTime = 0;
  duration = NaN;
  volume = 1;
  loop = false;
  src = '';
  play() {
    this.paused = false;
    this.dispatchEvent(new Event('play'));
    return Promise.resolve();
  }
  pause() {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }
  removeAttribute() {
    this.src = '';
  }
  load() {}
  fire(name) {
    this.dispatchEvent(new Event(name));
  }
}

function fakeApi(replies = {}) {
  const calls = [];
  const answer = (name, args) => {
    calls.push({ name, args });
    const reply = replies[name];
    const value = typeof reply === 'function' ? reply(...args) : reply;
    return value instanceof Error ? Promise.reject(value) : Promise.resolve(value ?? null);
  };
  const api = new Proxy({}, { get: (_, name) => (...args) => answer(name, args) });
  return { api, calls, of: (name) => calls.filter((c) => c.name === name).map((c) => c.args) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function player({ storage = memoryStorage(), replies = {}, inShell = false, random = () => 0 } = {}) {
  const backend = fakeApi({ musicLibrary: library, ...replies });
  let audio = null;
  const store = new MusicPlayer({
    api: backend.api,
    inShell,
    assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
    storage,
    makeAudio: () => (audio = new FakeAudio()),
    openSource: (url) => (url.includes('gone') ? Promise.reject(new Error('404')) : Promise.resolve(url)),
    closeSource: () => {},
    mediaSession: null,
    random,
  });
  return { store, storage, backend, audio: () => audio };
}

const titles = (list) => list.map((track) => track.title);

afterEach(() => vi.useRealTimers());

describe('saved preferences', () => {
  it('starts from a saved repeat of "shuffle" and volume 3 as off and 1', () => {
    const storage = memoryStorage({ 'corvanel.music': '{"volume":3,"shuffle":true,"repeat":"shuffle"}' });
    const { store } = player({ storage });
    expect([store.volume, store.shuffle, store.repeat]).toEqual([1, true, 'off']);
  });

  it('writes the three preferences on every change', () => {
    const { store, storage } = player();
    store.cycleRepeat();
    store.setVolume(0.4);
    expect(JSON.parse(storage.getItem('corvanel.music'))).toEqual({ volume: 0.4, shuffle: false, repeat: 'all' });
  });
});

describe('playing through the queue', () => {
  it('stops at the end with repeat off and forgets the saved song; Next then wraps', async () => {
    const { store, storage } = player();
    await store.load();
    store.play(store.tracks, 3);
    expect(storage.getItem('corvanel.music.last')).not.toBeNull();
    store.next(true);
    expect([store.at, store.current, store.playing]).toEqual([-1, null, false]);
    expect(storage.getItem('corvanel.music.last')).toBeNull();
    store.next();
    expect([store.at, store.current.title, store.playing]).toEqual([0, 'Song 1', true]);
  });

  it('wraps at the end with repeat all', async () => {
    const { store } = player();
    await store.load();
    store.cycleRepeat();
    store.play(store.tracks, 3);
    store.next(true);
    expect(store.current.title).toBe('Song 1');
  });

  it.each([
    [3.5, 1, 'Song 2', 0],
    [2, 1, 'Song 1', 0],
    [2, 0, 'Song 4', 0],
  ])('Previous at %s s of song %i goes to %s at %s s', async (time, index, title, at) => {
    const { store } = player();
    await store.load();
    store.play(store.tracks, index);
    store.seek(time);
    store.prev();
    expect([store.current.title, store.time]).toEqual([title, at]);
  });

  it('turning shuffle off puts the others back in library order after the current song', async () => {
    const { store } = player();
    await store.load();
    store.toggleShuffle();
    store.play(store.tracks, 2);
    expect(store.current.title).toBe('Song 3');
    expect(titles(store.queue)).not.toEqual(['Song 3', 'Song 1', 'Song 2', 'Song 4']);
    store.toggleShuffle();
    expect(titles(store.queue)).toEqual(['Song 3', 'Song 1', 'Song 2', 'Song 4']);
    expect(store.at).toBe(0);
  });

  it('mutes and restores, and unmutes from 0 with nothing remembered to 0.7', () => {
    const { store } = player({ storage: memoryStorage({ 'corvanel.music': '{"volume":0}' }) });
    store.toggleMute();
    expect(store.volume).toBe(0.7);
    store.setVolume(0.3);
    store.toggleMute();
    expect(store.volume).toBe(0);
    store.toggleMute();
    expect(store.volume).toBe(0.3);
  });
});

describe('library replies', () => {
  it('a reply without the current song stops playback and empties the queue', async () => {
    const backend = { folders: ['/m/b'], tracks: [song(4, '/m/b')] };
    const { store } = player({ replies: { musicSetFolders: backend } });
    await store.load();
    store.play(store.tracks, 1);
    await store.setFolders(['/m/b']);
    expect([store.queue, store.at, store.current, store.playing, store.cover]).toEqual([[], -1, null, false, null]);
  });

  it('a reply with the current song drops only the missing ones from the queue', async () => {
    const smaller = { folders: ['/m/a'], tracks: [song(1), song(3)] };
    const { store } = player({ replies: { musicSetFolders: smaller } });
    await store.load();
    store.play(store.tracks, 2);
    await store.setFolders(['/m/a']);
    expect([titles(store.queue), store.at]).toEqual([['Song 1', 'Song 3'], 1]);
  });

  it('a refused folder is named with its reason', async () => {
    const reason = "That folder holds the system's own files, so it cannot be a music folder.";
    const reply = { folders: ['/m/a'], tracks: [song(1)], refused: [{ folder: '/etc', reason }] };
    const { store } = player({ replies: { musicSetFolders: reply } });
    await store.setFolders(['/m/a', '/etc']);
    expect([store.folders, store.error]).toEqual([['/m/a'], `/etc: ${reason}`]);
  });

  it('only the newest request applies: a slow listing after a folder change is dropped', async () => {
    let answerLoad;
    const { store } = player({
      replies: {
        musicLibrary: () => new Promise((resolve) => (answerLoad = resolve)),
        musicSetFolders: { folders: ['/m/b'], tracks: [song(4, '/m/b')] },
      },
    });
    const loading = store.load();
    await store.setFolders(['/m/b']);
    answerLoad(library);
    await loading;
    expect(store.folders).toEqual(['/m/b']);
    expect([store.loaded, store.loading]).toEqual([true, false]);
  });

  it('a failed read keeps the library and shows its text', async () => {
    let fail = false;
    const { store } = player({ replies: { musicLibrary: () => (fail ? new Error('walk failed') : library) } });
    await store.load();
    fail = true;
    await store.load();
    expect([store.tracks.length, store.error, store.loaded]).toEqual([4, 'walk failed', true]);
  });
});

describe('restoring the last song', () => {
  it.each([
    ['a file gone', { path: '/m/a/9.mp3', time: 5, queue: ['/m/a/9.mp3', '/m/a/1.mp3'] }, null, []],
    ['some of the queue gone', { path: '/m/a/2.mp3', time: 42, queue: ['/m/a/9.mp3', '/m/a/2.mp3', '/m/a/3.mp3'] }, 'Song 2', ['Song 2', 'Song 3']],
    ['no queue', { path: '/m/a/3.mp3', time: 'x' }, 'Song 3', ['Song 3']],
  ])('with %s', async (_, last, title, queue) => {
    const { store } = player({ storage: memoryStorage({ 'corvanel.music.last': JSON.stringify(last) }) });
    await store.load();
    expect(store.current?.title ?? null).toBe(title);
    expect(titles(store.queue)).toEqual(queue);
    expect(store.playing).toBe(false);
    if (title === 'Song 2') expect(store.time).toBe(42);
  });

  it('inside the shell seeks the element to the saved time once its metadata is known, paused', async () => {
    const last = { path: '/m/a/2.mp3', time: 42, queue: ['/m/a/2.mp3'] };
    const { store, audio } = player({ inShell: true, storage: memoryStorage({ 'corvanel.music.last': JSON.stringify(last) }) });
    await store.load();
    await flush();
    expect(audio().src).toBe('asset://localhost/' + encodeURIComponent('/m/a/2.mp3'));
    // The element's own 0 before its metadata is not the song's position.
    audio().fire('timeupdate');
    expect(store.time).toBe(42);
    audio().fire('loadedmetadata');
    expect([audio().currentTime, audio().paused, store.playing]).toEqual([42, true, false]);
  });
});

describe('inside the shell', () => {
  it('skips a song that fails, then stops when every song of the queue failed', async () => {
    const { store, audio } = player({ inShell: true });
    await store.load();
    store.play(store.tracks.slice(0, 2), 0);
    audio().fire('error');
    expect(store.error).toBe('Skipped Song 1: it could not be played.');
    expect(store.current.title).toBe('Song 2');
    audio().fire('error');
    expect([store.error, store.playing]).toEqual([unplayable, false]);
  });

  it('skips a song that cannot be read from the asset origin', async () => {
    const gone = { folders: ['/m/a'], tracks: [song('gone', '/m/a'), song(2)] };
    const { store, audio } = player({ inShell: true, replies: { musicLibrary: gone } });
    await store.load();
    store.play(store.tracks, 0);
    await flush();
    expect(store.error).toBe('Skipped Song gone: it could not be played.');
    expect([store.current.title, audio().src, audio().paused]).toEqual(['Song 2', 'asset://localhost/' + encodeURIComponent('/m/a/2.mp3'), false]);
  });

  it('a song that starts playing resets the failure count', async () => {
    const { store, audio } = player({ inShell: true });
    await store.load();
    store.cycleRepeat();
    store.play(store.tracks.slice(0, 2), 0);
    audio().fire('error');
    audio().fire('playing');
    audio().fire('error');
    expect(store.error).toBe('Skipped Song 2: it could not be played.');
  });

  it('reports the player and the preferences', async () => {
    const { store, backend, audio } = player({ inShell: true });
    await store.load();
    store.play(store.tracks, 0);
    await flush();
    audio().currentTime = 1.2344;
    audio().fire('timeupdate');
    audio().pause();
    const [player_, prefs] = backend.of('musicReport').at(-1);
    expect(player_).toEqual({
      path: '/m/a/1.mp3', title: 'Song 1', artist: 'Artist', album: 'Album', playing: false, position_ms: 1234, duration_ms: 100_000,
    });
    expect(prefs).toEqual({ volume: 0.7, shuffle: false, repeat: 'off' });
  });

  it('sends no report outside the shell', async () => {
    const { store, backend } = player();
    await store.load();
    store.play(store.tracks, 0);
    store.setVolume(0.2);
    expect(backend.of('musicReport')).toEqual([]);
  });
});

describe('music-control', () => {
  it('the first command after a start loads the library, then plays from it', async () => {
    const { store, backend } = player();
    await store.control({ action: 'play_folder', folder: '/m/b' });
    expect(backend.of('musicLibrary').length).toBe(1);
    expect([store.current?.title, store.playing]).toEqual(['Song 4', true]);
    await store.control({ action: 'reload' });
    expect(backend.of('musicLibrary').length).toBe(2);
  });

  it('a command that comes while the library is being read acts at once on what is there', async () => {
    let answer;
    const { store, backend } = player({ replies: { musicLibrary: () => new Promise((resolve) => (answer = resolve)) } });
    const loading = store.load();
    const acting = store.control({ action: 'play_folder', folder: '/m/b' });
    answer(library);
    await Promise.all([loading, acting]);
    // It acted on the empty library held when it came, not on the listing that followed.
    expect([backend.of('musicLibrary').length, store.tracks.length, store.current]).toEqual([1, 4, null]);
  });

  it.each([
    ['play_folder with 1 turns shuffle on', { action: 'play_folder', value: 1, folder: '/m/a' }, (s) => s.shuffle && s.playing && s.current.folder === '/m/a'],
    ['play_folder with an empty folder plays all', { action: 'play_folder', value: 0, folder: '' }, (s) => !s.shuffle && s.queue.length === 4],
    ['seek below 0 seeks to 0', { action: 'seek', value: -5 }, (s) => s.time === 0],
    ['seek to a value', { action: 'seek', value: 7 }, (s) => s.time === 7],
    ['volume of text changes nothing', { action: 'volume', value: 'x' }, (s) => s.volume === 0.7],
    ['volume of a number', { action: 'volume', value: 0.25 }, (s) => s.volume === 0.25],
    ['volume_up', { action: 'volume_up' }, (s) => Math.abs(s.volume - 0.8) < 1e-9],
    ['play_track', { action: 'play_track', folder: '/m/b', path: '/m/b/4.mp3' }, (s) => s.current.title === 'Song 4' && s.queue.length === 1],
    ['play_track of an unknown path', { action: 'play_track', path: '/x.mp3' }, (s) => s.current.title === 'Song 1'],
    ['repeat', { action: 'repeat' }, (s) => s.repeat === 'all'],
  ])('%s', async (_, payload, holds) => {
    const { store } = player({ random: () => 0.5 });
    await store.load();
    store.play(store.tracks, 0);
    store.seek(3);
    store.control(payload);
    expect(holds(store)).toBe(true);
  });
});

describe('thumbnails', () => {
  it('asks once per size and path and keeps only image data', async () => {
    const { store, backend } = player({ replies: { musicCover: (path) => (path.endsWith('1.mp3') ? 'data:image/jpeg;base64,AA' : 'https://x') } });
    store.want('/m/a/1.mp3', 64);
    store.want('/m/a/1.mp3', 64);
    store.want('/m/a/1.mp3', 160);
    store.want('/m/a/2.mp3', 64);
    await flush();
    expect(backend.of('musicCover')).toEqual([['/m/a/1.mp3', 64], ['/m/a/1.mp3', 160], ['/m/a/2.mp3', 64]]);
    expect(store.thumbs.get('64:/m/a/1.mp3')).toBe('data:image/jpeg;base64,AA');
    expect(store.thumbs.get('64:/m/a/2.mp3')).toBe(null);
  });

  it('takes a full cover only while its song is current', async () => {
    const answers = [];
    const { store } = player({ replies: { musicCover: () => new Promise((resolve) => answers.push(resolve)) } });
    await store.load();
    store.play(store.tracks, 0);
    store.next();
    answers[0]('data:image/png;base64,OLD');
    await flush();
    expect(store.cover).toBe(null);
    answers[1]('data:image/png;base64,NEW');
    await flush();
    expect(store.cover).toBe('data:image/png;base64,NEW');
  });
});

describe('systemMedia', () => {
  it('polls while used, estimates the position, and stops with its last user', async () => {
    vi.useFakeTimers();
    const playing = { app: 'Tunewell', title: 'T', artist: 'A', album: 'B', playing: true, position_ms: 1000, duration_ms: 2000 };
    const backend = fakeApi({ mediaNow: playing, mediaCover: 'data:image/png;base64,C' });
    const media = new SystemMedia({ api: backend.api });
    const stop = media.use();
    const stopToo = media.use();
    await vi.advanceTimersByTimeAsync(0);
    expect([media.now.app, media.cover, backend.of('mediaNow').length]).toEqual(['Tunewell', 'data:image/png;base64,C', 1]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(media.ms).toBe(2000);
    stop();
    await vi.advanceTimersByTimeAsync(1500);
    expect(backend.of('mediaNow').length).toBe(2);
    stopToo();
    await vi.advanceTimersByTimeAsync(6000);
    expect(backend.of('mediaNow').length).toBe(2);
    expect(backend.of('mediaCover').length).toBe(1);
  });

  it('a failed control changes nothing and polls no more', async () => {
    vi.useFakeTimers();
    const backend = fakeApi({ mediaControl: new Error('Controlling other players works on Windows only.') });
    const media = new SystemMedia({ api: backend.api });
    await media.control('seek', 5000);
    await vi.advanceTimersByTimeAsync(1000);
    expect([media.ms, backend.of('mediaNow').length]).toEqual([0, 0]);
  });
});
