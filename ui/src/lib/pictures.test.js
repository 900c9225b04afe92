import { describe, expect, it, vi } from 'vitest';
import { coverCrop, decodeQueue, holdWhileFlung } from './pictures.js';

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

  it('starts nothing while a quick scroll holds the queue, and catches up once it slows', async () => {
    vi.useFakeTimers();
    try {
      const queue = decodeQueue(3);
      let now = 0;
      const watch = holdWhileFlung(queue, { pxPerMs: 2, settleMs: 150, clock: () => now });
      const ran = [];
      const job = (name) => async () => ran.push(name);

      // A wheel's pace (1 px/ms) holds nothing.
      watch.scrolled(0);
      now += 100;
      watch.scrolled(100);
      queue(job('slow'));
      expect(ran).toEqual(['slow']);

      // 120 px a 33 ms frame is a fling: jobs wait, and those whose figure went are skipped.
      for (let frame = 1; frame <= 5; frame += 1) {
        now += 33;
        watch.scrolled(100 + frame * 120);
        if (frame === 2) queue(job('flown past'))();
        if (frame === 4) queue(job('landed'));
        vi.advanceTimersByTime(33);
      }
      expect(ran).toEqual(['slow']);
      vi.advanceTimersByTime(149 - 33);
      expect(ran).toEqual(['slow']);
      vi.advanceTimersByTime(40);
      expect(ran).toEqual(['slow', 'landed']);

      watch.scrolled(5000);
      now += 10;
      watch.scrolled(9000);
      queue(job('after'));
      watch.stop();
      expect(ran).toEqual(['slow', 'landed', 'after']);
    } finally {
      vi.useRealTimers();
    }
  });
});
