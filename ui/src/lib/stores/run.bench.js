import { bench, describe } from 'vitest';
import { GameRun } from './run.svelte.js';

// A long session: 50-line batches land on a log that is already at its 5000-line cap.
// Target: under 1 ms of store work per batch.
describe('game log', () => {
  const run = new GameRun('running');
  run.appendLog(Array.from({ length: 5000 }, (_, i) => `[12:00:00] [Render thread/INFO]: line ${i}`));
  let n = 0;
  const batch = () => Array.from({ length: 50 }, () => `[12:00:01] [Render thread/INFO]: more ${n++}`);

  bench('append 50 lines to a full 5000-line log', () => {
    run.appendLog(batch());
  });
});
