import { describe, expect, it } from 'vitest';
import {
  audioType, coverSrc, filterTracks, kindWord, localMatches, nextRepeat, readLast, readPrefs, shuffled, spotifyImage, totalTime,
} from './music.js';

describe('readPrefs', () => {
  it.each([
    [null, { volume: 0.7, shuffle: false, repeat: 'off' }],
    ['not json', { volume: 0.7, shuffle: false, repeat: 'off' }],
    ['[1,2]', { volume: 0.7, shuffle: false, repeat: 'off' }],
    ['{"volume":3,"shuffle":true,"repeat":"shuffle"}', { volume: 1, shuffle: true, repeat: 'off' }],
    ['{"volume":-1,"shuffle":"yes","repeat":"one"}', { volume: 0, shuffle: false, repeat: 'one' }],
    ['{"volume":"0.2","repeat":"all"}', { volume: 0.7, shuffle: false, repeat: 'all' }],
    ['{"volume":0.25}', { volume: 0.25, shuffle: false, repeat: 'off' }],
  ])('%j', (text, prefs) => {
    expect(readPrefs(text)).toEqual(prefs);
  });
});

describe('readLast', () => {
  it.each([
    [null, null],
    ['{"time":3}', null],
    ['{"path":7}', null],
    ['{"path":"/m/a.mp3","time":12.5,"queue":["/m/b.mp3","/m/a.mp3"]}', { path: '/m/a.mp3', time: 12.5, queue: ['/m/b.mp3', '/m/a.mp3'] }],
    ['{"path":"/m/a.mp3","time":-4,"queue":"x"}', { path: '/m/a.mp3', time: 0, queue: ['/m/a.mp3'] }],
    ['{"path":"/m/a.mp3","time":"9"}', { path: '/m/a.mp3', time: 0, queue: ['/m/a.mp3'] }],
  ])('%j', (text, last) => {
    expect(readLast(text)).toEqual(last);
  });
});

describe('totalTime', () => {
  const songs = (...ms) => ms.map((duration_ms) => ({ duration_ms }));
  it.each([
    [songs(20 * 60_000, 20 * 60_000, 21 * 60_000), '1 h 1 min'],
    [songs(30_000, 30_000, 30_000), '2 min'],
    [songs(89_000), '1 min'],
    [songs(3_599_000 + 59_999), '1 h 0 min'],
    [songs(2 * 3_600_000 + 59 * 60_000 + 59_000), '2 h 59 min'],
    [songs(0, null), '0 min'],
  ])('%#: %s', (tracks, text) => {
    expect(totalTime(tracks)).toBe(text);
  });
});

const library = [
  { title: 'Copper Skies', artist: 'The Quiet Anvils', album: 'Lanterns' },
  { title: 'Slow Redstone', artist: 'Mira Vale', album: 'Slow Redstone' },
  { title: 'Harbour', artist: '', album: 'Lanterns' },
  ...Array.from({ length: 8 }, (_, i) => ({ title: `Lantern ${i}`, artist: 'X', album: 'Y' })),
];

describe('search and filter', () => {
  it.each([
    ['c', null],
    [' c ', null],
    ['co', ['Copper Skies']],
    ['MIRA', ['Slow Redstone']],
    ['lantern', ['Copper Skies', 'Harbour', 'Lantern 0', 'Lantern 1', 'Lantern 2', 'Lantern 3']],
    ['zz', []],
  ])('local matches of %j', (query, titles) => {
    const found = localMatches(library, query);
    expect(found && found.map((track) => track.title)).toEqual(titles);
  });

  it('filters a folder by title, artist or album in any case', () => {
    expect(filterTracks(library, 'QUIET').map((t) => t.title)).toEqual(['Copper Skies']);
    expect(filterTracks(library, '')).toBe(library);
  });
});

describe('small rules', () => {
  it('cycles repeat off, all, one', () => {
    expect([nextRepeat('off'), nextRepeat('all'), nextRepeat('one')]).toEqual(['all', 'one', 'off']);
  });

  it('names Spotify kinds, unknown ones unchanged', () => {
    expect(['playlist', 'album', 'track', 'artist', 'show', 'episode', 'user'].map(kindWord)).toEqual([
      'Playlist', 'Album', 'Song', 'Artist', 'Podcast', 'Episode', 'user',
    ]);
  });

  it.each([
    ['data:image/jpeg;base64,AAAA', 'data:image/jpeg;base64,AAAA', null],
    ['https://i.scdn.example/a.jpg', null, 'https://i.scdn.example/a.jpg'],
    ['http://i.scdn.example/a.jpg', null, null],
    ['javascript:alert(1)', null, null],
    ['data:text/html;base64,PGI+', null, null],
    [null, null, null],
  ])('picture %j', (value, cover, image) => {
    expect(coverSrc(value)).toBe(cover);
    expect(spotifyImage(value)).toBe(image);
  });

  it.each([
    ['/m/a.MP3', 'audio/mpeg'], ['/m/b.m4a', 'audio/mp4'], ['/m/c.opus', 'audio/ogg'], ['/m/d.oga', 'audio/ogg'],
    ['/m/e.flac', 'audio/flac'], ['/m/f.wav', 'audio/wav'], ['/m.x/noext', ''], ['C:\\m\\g.ogg', 'audio/ogg'],
  ])('audio type of %s', (path, type) => {
    expect(audioType(path)).toBe(type);
  });

  it('shuffles from the end, keeping every song once', () => {
    const draws = [0, 0, 0];
    const random = () => draws.shift() ?? 0;
    expect(shuffled([1, 2, 3, 4], random)).toEqual([2, 3, 4, 1]);
    const many = shuffled(Array.from({ length: 50 }, (_, i) => i));
    expect([...many].sort((a, b) => a - b)).toEqual(Array.from({ length: 50 }, (_, i) => i));
  });
});
