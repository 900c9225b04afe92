import { describe, expect, it } from 'vitest';
import { coverCrop, decodeQueue } from './pictures.js';

describe('thumbnails', () => {
  it.each([
    [[1920, 1080, 320, 180], { sx: 0, sy: 0, sw: 1920, sh: 1080 }],
    [[1000, 1000, 320, 180], { sx: 0, sy: 218.75, sw: 1000, sh: 562.5 }],
    [[1080, 1920, 160, 90], { sx: 0, sy: 656.25, sw: 1080, sh: 607.5 }],
  ])('crops %j to fill', (args, crop) => expect(coverCrop(...args)).toEqual(crop));

  it('decodes at most the limit at once and skips jobs cancelled before their turn', async () => {
    const queue = decodeQueue(2);
    let running = 0;
    let most = 0;
    const ran = [];
    const settle = [];
    const job = (name) => () => {
      ran.push(name);
      running += 1;
      most = Math.max(most, running);
      return new Promise((resolve) => settle.push(() => ((running -= 1), resolve())));
    };
    queue(job('a'));
    queue(job('b'));
    const cancelC = queue(job('c'));
    queue(job('d'));
    cancelC();
    expect(ran).toEqual(['a', 'b']);
    while (settle.length > 0) {
      settle.shift()();
      await new Promise((r) => setTimeout(r, 0));
    }
    expect(ran).toEqual(['a', 'b', 'd']);
    expect(most).toBe(2);
  });
});
