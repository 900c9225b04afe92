import { describe, expect, it } from 'vitest';
import { rowWindow } from './windowed-rows.js';

describe('the rows drawn of a long list', () => {
  // 40 px rows in an 800 px view with 2 spare rows: 20 in view, 25 drawn.
  const at = (offset, count = 1000, viewHeight = 800) => rowWindow({ offset, viewHeight, rowStep: 40, spare: 2, count });

  it.each([
    ['the top', 0, 1000, { first: 0, last: 25 }],
    ['a scroll above the top', -300, 1000, { first: 0, last: 25 }],
    ['half a row down', 20, 1000, { first: 0, last: 25 }],
    ['the middle', 20_000, 1000, { first: 498, last: 523 }],
    ['a part row at the top', 20_030, 1000, { first: 498, last: 523 }],
    ['the end', 40_000 - 800, 1000, { first: 975, last: 1000 }],
    ['past the end of a list just made shorter', 20_000, 30, { first: 5, last: 30 }],
    ['a list shorter than the view', 0, 7, { first: 0, last: 7 }],
    ['an empty list', 500, 0, { first: 0, last: 0 }],
  ])('at %s', (_, offset, count, window) => expect(at(offset, count)).toEqual(window));

  it('covers every row that meets the view, whatever the offset', () => {
    for (let offset = 0; offset < 2000; offset += 7) {
      const { first, last } = at(offset);
      expect(first * 40).toBeLessThanOrEqual(offset);
      expect(last * 40).toBeGreaterThanOrEqual(offset + 800);
    }
  });

  it('draws a screenful, not the list', () => {
    const { first, last } = rowWindow({ offset: 50_000, viewHeight: 900, rowStep: 52, spare: 6, count: 100_000 });
    expect(last - first).toBeLessThan(40);
  });

  it('with an open panel under a row, still covers every row that meets the view', () => {
    // A 300 px panel under row 10 pushes rows 11 and on down.
    const insert = { after: 10, height: 300 };
    const top = (row) => row * 40 + (row > 10 ? insert.height : 0);
    for (let offset = 0; offset < 4000; offset += 7) {
      const { first, last } = rowWindow({ offset, viewHeight: 800, rowStep: 40, spare: 0, count: 1000, insert });
      for (let row = 0; row < 1000; row += 1) {
        const meets = top(row) < offset + 800 && top(row) + 40 > offset;
        if (meets) expect(row >= first && row < last, `row ${row} at ${offset}`).toBe(true);
      }
    }
  });
});
