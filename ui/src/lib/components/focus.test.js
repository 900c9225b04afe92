import { describe, expect, it } from 'vitest';
import { rovingStep } from './focus.js';

describe('arrow keys in a tab or radio group', () => {
  it('moves to the next or previous item, wrapping, and Home and End go to the ends', () => {
    const cases = [
      ['ArrowRight', 0, 3, 1],
      ['ArrowDown', 2, 3, 0],
      ['ArrowLeft', 0, 3, 2],
      ['ArrowUp', 1, 3, 0],
      ['Home', 2, 3, 0],
      ['End', 0, 3, 2],
      ['ArrowRight', -1, 3, 1],
      ['Enter', 1, 3, null],
      ['Tab', 1, 3, null],
      ['ArrowRight', 0, 0, null],
      ['ArrowLeft', 0, 1, 0],
    ];
    for (const [key, at, count, next] of cases) expect([key, at, count, rovingStep(key, at, count)]).toEqual([key, at, count, next]);
  });
});
