import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmAgain } from './confirm-again.svelte.js';
import {
  addResultsHeading, backupDetail, contentCounts, pagerItems, pageCount, projectLink, safeIcon, scopeLine, searchDelay,
  shownCategories, shownItems, updateSummary, versionLabel,
} from './content.js';
import { formatCount } from './format.js';

describe('ConfirmAgain', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('acts on the second press of the armed key within its time only', () => {
    const guard = new ConfirmAgain();
    const steps = [
      // [advance ms before the press, key, result, armed after]
      [0, 'a', false, 'a'],
      [2999, 'a', true, null],
      [0, 'a', false, 'a'],
      [0, 'b', false, 'b'],
      [2000, 'a', false, 'a'],
      [3000, null, null, null],
      [0, 'a', false, 'a'],
    ];
    for (const [wait, key, result, armed] of steps) {
      vi.advanceTimersByTime(wait);
      if (key !== null) expect(guard.again(key)).toBe(result);
      expect(guard.armed).toBe(armed);
    }
  });

  it('keeps a re-armed key for its full time, not the time of an earlier arming', () => {
    const guard = new ConfirmAgain(4000);
    guard.again('x');
    vi.advanceTimersByTime(3000);
    guard.again('y');
    guard.again('x');
    vi.advanceTimersByTime(1500);
    expect(guard.armed).toBe('x');
    vi.advanceTimersByTime(2500);
    expect(guard.armed).toBe(null);
  });
});

describe('content list', () => {
  const item = (kind, file, title) => ({ kind, file, title });
  const items = [
    item('mod', 'sodium-fabric-0.8.jar', 'Sodium'),
    item('mod', 'lithium.jar.disabled', 'Lithium'),
    item('resourcepack', 'Clean Glass.zip', 'Clean Glass'),
    item('shader', 'Dusk.zip', 'Dusk Shaders'),
  ];

  it('counts each kind', () => {
    expect(contentCounts(items)).toEqual({ all: 4, mod: 2, resourcepack: 1, shader: 1 });
    expect(contentCounts([])).toEqual({ all: 0, mod: 0, resourcepack: 0, shader: 0 });
  });

  it.each([
    ['all', '', ['Sodium', 'Lithium', 'Clean Glass', 'Dusk Shaders']],
    ['mod', '', ['Sodium', 'Lithium']],
    ['all', 'SOD', ['Sodium']],
    ['all', 'disabled', ['Lithium']],
    ['shader', 'glass', []],
    ['resourcepack', 'glass', ['Clean Glass']],
    ['all', '.zip', ['Clean Glass', 'Dusk Shaders']],
  ])('kind %s with filter "%s"', (kind, text, want) => {
    expect(shownItems(items, kind, text).map((i) => i.title)).toEqual(want);
  });

  it('words the update report', () => {
    const cases = [
      [{ updated: [1, 2], failed: [] }, 'Updated 2 items.'],
      [{ updated: [1], failed: [] }, 'Updated 1 item.'],
      [{ updated: [], failed: [] }, 'Nothing was updated.'],
      [{ updated: [], failed: [{ title: 'A', error: 'x' }] }, 'Nothing was updated, 1 failed.'],
      [{ updated: [1, 2, 3], failed: [{}, {}] }, 'Updated 3 items, 2 failed.'],
    ];
    for (const [result, want] of cases) expect(updateSummary(result)).toBe(want);
    expect(backupDetail({ reason: 'Before update', files: 1, bytes: 2_500_000 })).toBe('Before update · 1 file · 2.5 MB');
    expect(addResultsHeading([{ ok: true }, { ok: false }, { ok: true }])).toBe('2 of 3 added');
  });

  it('links projects and lets through only safe pictures', () => {
    expect(projectLink('AANobbMI', 'https://modrinth.test')).toBe('https://modrinth.test/project/AANobbMI');
    expect(projectLink('a/b', 'https://modrinth.test')).toBe('https://modrinth.test/project/a%2Fb');
    const icons = [
      ['https://cdn.test/i.png', 'https://cdn.test/i.png'],
      ['data:image/png;base64,AA', 'data:image/png;base64,AA'],
      ['http://cdn.test/i.png', null],
      ['javascript:alert(1)', null],
      ['data:text/html,<b>', null],
      [null, null],
    ];
    for (const [url, want] of icons) expect(safeIcon(url)).toBe(want);
  });
});

describe('browse', () => {
  it.each([
    [0, 1, [1]],
    [45, 1, [1, 2, 3]],
    [200, 1, [1, 2, 3, '…', 10]],
    [200, 6, [1, '…', 4, 5, 6, 7, 8, '…', 10]],
    [200, 10, [1, '…', 8, 9, 10]],
    [200, 4, [1, 2, 3, 4, 5, 6, '…', 10]],
    [81, 3, [1, 2, 3, 4, 5]],
  ])('%i results on page %i', (total, page, want) => {
    expect(pagerItems(page, pageCount(total))).toEqual(want);
  });

  it('words the scope line for each kind', () => {
    const cases = [
      ['mod', 4127, '4.1k results for Minecraft 1.21.11 with Fabric'],
      ['mod', 0, 'for Minecraft 1.21.11 with Fabric'],
      ['resourcepack', 12, '12 results for Minecraft 1.21.11'],
      ['shader', 3, '3 results for Minecraft 1.21.11 · Iris is added automatically'],
      ['datapack', 0, 'for Minecraft 1.21.11 · added to the world you pick'],
      ['modpack', 2_300_000, '2.3M results · Fabric modpacks · each one becomes a new instance'],
      ['modpack', 0, 'Fabric modpacks · each one becomes a new instance'],
      ['modpack', 1, '1 result · Fabric modpacks · each one becomes a new instance'],
      ['mod', 1, '1 result for Minecraft 1.21.11 with Fabric'],
    ];
    for (const [kind, total, want] of cases) expect(scopeLine(kind, total, '1.21.11', formatCount)).toBe(want);
  });

  it('waits for typing, hides loader tags and words versions', () => {
    expect([searchDelay(''), searchDelay('  '), searchDelay('sod')]).toEqual([0, 280, 280]);
    expect(shownCategories(['fabric', 'optimization', 'iris', 'utility', 'decoration', 'storage'])).toEqual([
      'optimization', 'utility', 'decoration',
    ]);
    const v = (version_type) => ({ version_number: '2.4.0', version_type, date_published: '2026-11-02T10:00:00Z' });
    expect(versionLabel(v('release'))).toBe('2.4.0 · 2026-11-02');
    expect(versionLabel(v('beta'))).toBe('2.4.0 (beta) · 2026-11-02');
  });
});
