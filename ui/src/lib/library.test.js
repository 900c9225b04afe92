import { describe, expect, it } from 'vitest';
import {
  clampToWindow, crashedLastTime, defaultInstanceName, extraCount, listedVersion, placeSubmenu, visibleInstances,
} from './library.js';

const cards = [
  { id: 'opt', name: 'Optimized 1.21.11', minecraft: '1.21.11', created_ms: 10, favorite: false },
  { id: 'pvp', name: 'PvP', minecraft: '1.21.4', created_ms: 30, favorite: false },
  { id: 'sky', name: 'Skyblock', minecraft: '26.3', created_ms: 20, favorite: true },
  { id: 'arc', name: 'arcade', minecraft: '26.1', created_ms: 40, favorite: false },
];
const ids = (list) => list.map((card) => card.id);

describe('visibleInstances', () => {
  it.each([
    ['', 'played', ['sky', 'opt', 'pvp', 'arc']],
    ['1.21', 'played', ['opt', 'pvp']],
    ['OPT', 'played', ['opt']],
    ['  pvp ', 'played', ['pvp']],
    [' ', 'played', ['sky', 'opt', 'pvp', 'arc']],
    ['26', 'played', ['sky', 'arc']],
    ['nothing', 'played', []],
    ['', 'name', ['sky', 'arc', 'opt', 'pvp']],
    ['', 'created', ['sky', 'arc', 'pvp', 'opt']],
  ])('search %j sorted by %s', (search, sort, expected) => {
    expect(ids(visibleInstances(cards, search, sort))).toEqual(expected);
  });

  it('without favourites gives the plain name order, and never touches the list it was given', () => {
    const plain = cards.map((card) => ({ ...card, favorite: false }));
    expect(ids(visibleInstances(plain, '', 'name'))).toEqual(['arc', 'opt', 'pvp', 'sky']);
    expect(ids(plain)).toEqual(['opt', 'pvp', 'sky', 'arc']);
  });

  it('keeps the back end order for two never-played instances', () => {
    const list = [{ id: 'later', name: 'B', created_ms: 2 }, { id: 'earlier', name: 'A', created_ms: 1 }];
    expect(ids(visibleInstances(list, '', 'played'))).toEqual(['later', 'earlier']);
  });
});

describe('crashedLastTime', () => {
  it.each([
    ['no history', {}, false, false],
    ['a saved crash', { last_crash: { headline: 'x' } }, false, true],
    ['a crash while busy', { last_crash: { headline: 'x' } }, true, false],
    ['exit code 1, not stopped', { last_launch: { exit_code: 1, stopped: false } }, false, true],
    ['exit code 1, stopped', { last_launch: { exit_code: 1, stopped: true } }, false, false],
    ['exit code 0', { last_launch: { exit_code: 0, stopped: false } }, false, false],
    ['no exit code', { last_launch: { exit_code: null, stopped: false } }, false, false],
    ['exit code -1', { last_launch: { exit_code: -1 } }, false, true],
  ])('%s', (_, card, busy, crashed) => {
    expect(crashedLastTime(card, busy)).toBe(crashed);
  });
});

describe('small card values', () => {
  it('counts the mods beyond the pictures, never below 0', () => {
    expect([extraCount(7, 3), extraCount(12, 3), extraCount(0, 0), extraCount(2, 3), extraCount(undefined, 1)]).toEqual([4, 9, 0, 0, 0]);
  });

  it('names a new instance after its preset and version', () => {
    expect(defaultInstanceName('optimized', '1.21.4')).toBe('Optimized 1.21.4');
    expect(defaultInstanceName('blank', '1.21.4')).toBe('Fabric 1.21.4');
  });
});

describe('menu placement', () => {
  const win = [1280, 800];
  it.each([
    ['fits where asked', [100, 100], { left: 100, top: 100 }],
    ['10 px from the bottom right corner', [1270, 790], { left: 1280 - 214 - 8, top: 800 - 300 - 8 }],
    ['beyond the top left', [-50, -5], { left: 8, top: 8 }],
  ])('%s', (_, [x, y], place) => {
    expect(clampToWindow(x, y, 214, 300, ...win)).toEqual(place);
  });

  it('opens a submenu on the right, or on the left without room', () => {
    expect(placeSubmenu({ left: 100, right: 300, top: 200 }, 176, 80, ...win)).toEqual({ left: 304, top: 195 });
    expect(placeSubmenu({ left: 1000, right: 1200, top: 200 }, 176, 80, ...win)).toEqual({ left: 1000 - 4 - 176, top: 195 });
    // Ending exactly 8 px inside still fits.
    expect(placeSubmenu({ left: 900, right: 1092, top: 790 }, 176, 80, ...win)).toEqual({ left: 1096, top: 712 });
  });
});

describe('the New instance version', () => {
  const list = (...ids) => ids.map((id) => ({ id, release_time: '' }));
  it('keeps a listed version and otherwise takes the newest release listed', () => {
    const cases = [
      [list('26.3', '1.21.11'), '1.21.11', '1.21.11'],
      [list('26.3', '26.2'), '1.21.11', '26.3'],
      [[], '1.21.11', '1.21.11'],
      [null, '1.21.11', '1.21.11'],
      [[{ id: null }, { id: '26.1' }], '1.21.11', '26.1'],
    ];
    for (const [versions, kept, shown] of cases) expect(listedVersion(versions, kept)).toBe(shown);
  });
});
