import { describe, expect, it } from 'vitest';
import { filteredShots, gridGap, gridLayout, instanceChoices, stepViewer, viewerAfterRemoval } from './screenshots.js';
import { rowWindow } from './windowed-rows.js';
import { memoryFill } from './instance.js';
import { isCurrentRelease, memoryGb, signInButtonText } from './settings-page.js';
import { confirmationLines, nonEmptyGroups, removeLabel, selectedBytes } from './storage.js';

const scan = {
  groups: [
    { id: 'versions', label: 'Old game versions', detail: '', bytes: 210_000_000, files: 4 },
    { id: 'assets', label: 'Unused assets', detail: '', bytes: 0, files: 0 },
    { id: 'logs', label: 'Old logs', detail: '', bytes: 1_000, files: 1 },
  ],
  total_bytes: 1,
  note: null,
};

describe('storage cleaner', () => {
  it('ticks only groups with something in them and sums the ticked', () => {
    expect(nonEmptyGroups(scan)).toEqual(['versions', 'logs']);
    expect(selectedBytes(scan, ['versions', 'logs'])).toBe(210_001_000);
    expect(selectedBytes(null, ['versions'])).toBe(0);
  });

  it.each([
    [true, 5, 'Removing…'],
    [false, 210_001_000, 'Remove 210 MB'],
    [false, 0, 'Nothing to remove'],
  ])('button text %#', (cleaning, bytes, text) => expect(removeLabel(cleaning, bytes)).toBe(text));

  it('lists each ticked group for the confirmation', () => {
    expect(confirmationLines(scan, ['logs', 'versions'])).toEqual(['Old game versions: 4 files, 210 MB', 'Old logs: 1 file, 1 KB']);
  });
});

describe('screenshots', () => {
  const shot = (instance_id, file) => ({ instance_id, instance_name: instance_id.toUpperCase(), file });
  const shots = [shot('b', '3.png'), shot('a', '2.png'), shot('b', '1.png')];

  it('filters by instance and lists instances by first appearance', () => {
    expect(filteredShots(shots, 'b').map((s) => s.file)).toEqual(['3.png', '1.png']);
    expect(filteredShots(shots, 'all')).toHaveLength(3);
    expect(filteredShots(null, 'all')).toEqual([]);
    expect(instanceChoices(shots)).toEqual([{ id: 'b', name: 'B' }, { id: 'a', name: 'A' }]);
  });

  it.each([
    [null, 3, null],
    [2, 2, 1],
    [0, 0, null],
    [1, 4, 1],
  ])('viewer at %s with %s left → %s', (index, length, next) => expect(viewerAfterRemoval(index, length)).toBe(next));

  it.each([
    [0, -1, 3, 0],
    [2, 1, 3, 2],
    [1, 1, 3, 2],
  ])('step from %s by %s stays in the list', (index, delta, length, next) => expect(stepViewer(index, delta, length)).toBe(next));

  it('draws only the rows in view of 2,000 pictures', () => {
    const layout = gridLayout(1000, 2000);
    expect(layout.columns).toBe(4);
    const rowsAt = (offset) =>
      rowWindow({ offset, viewHeight: 800, rowStep: layout.rowHeight + gridGap, spare: 1, count: layout.rows });
    const { first, last } = rowsAt(20_000);
    expect((last - first) * layout.columns).toBeLessThan(100);
    expect(first).toBeGreaterThan(0);
    const end = rowsAt(layout.height - 800);
    expect(end.last).toBe(layout.rows);
  });

  it('keeps one column in a narrow view', () => {
    expect(gridLayout(100, 5)).toMatchObject({ columns: 1, rows: 5 });
    expect(gridLayout(500, 0).height).toBe(0);
  });
});

describe('settings page', () => {
  it.each([
    [3500, 3],
    [4096, 4],
    [1024, 1],
    [20480, 20],
  ])('%s MB shows %s GB', (mb, gb) => expect(memoryGb(mb)).toBe(gb));

  it.each([
    [1, '0%'],
    [2, '0%'],
    [9, '50%'],
    [20, '100%'],
  ])('slider at %s GB is filled %s', (gb, fill) => expect(memoryFill(gb)).toBe(fill));

  it.each([
    [true, 2, 'Finish signing in in your browser'],
    [false, 1, 'Add another Microsoft account'],
    [false, 0, 'Sign in with Microsoft'],
  ])('sign-in button %#', (signingIn, n, text) => expect(signInButtonText(signingIn, n)).toBe(text));

  it.each([
    ['v1.0.5', '1.0.5', true],
    ['1.0.5', '1.0.5', true],
    ['vv1.0.5', '1.0.5', false],
    ['v1.0.4', '1.0.5', false],
  ])('release %s is current for %s: %s', (tag, running, current) => expect(isCurrentRelease(tag, running)).toBe(current));
});
