import { describe, expect, it } from 'vitest';
import { stageOfScales } from '../components/crystal.js';
import { markStage, marksFromPairs, runStatusText } from './run.svelte.js';

const marksOf = (...names) => Object.fromEntries(names.map((name, i) => [name, 100 * (i + 1)]));

describe('markStage', () => {
  it.each([
    [[], 0],
    [['checked'], 0],
    [['spawned'], 1],
    [['spawned', 'prelaunch'], 2],
    [['spawned', 'prelaunch', 'client_init'], 3],
    [['spawned', 'prelaunch', 'client_init', 'load_done'], 3],
    [['title_first_render'], 4],
  ])('%j → %i', (names, stage) => {
    expect(markStage(marksOf(...names))).toBe(stage);
  });

  it('counts a mark at 0 ms as set', () => {
    expect(markStage({ spawned: 0 })).toBe(1);
  });
});

describe('runStatusText', () => {
  it.each([
    [[], true, 'Checking files'],
    [[], false, 'Checking files'],
    [['spawned'], true, 'Loading Fabric and mods'],
    [['spawned'], false, 'Running'],
    [['spawned', 'prelaunch'], true, 'Starting Minecraft'],
    [['spawned', 'prelaunch'], false, 'Running'],
    [['spawned', 'prelaunch', 'client_init'], true, 'Loading resources'],
    [['spawned', 'prelaunch', 'client_init', 'load_done'], true, 'Opening the title screen'],
    [['spawned', 'title_first_render'], false, 'On the title screen'],
    [['prelaunch'], false, 'Starting Minecraft'],
  ])('%j with marks %s → %s', (names, hasMarks, text) => {
    expect(runStatusText(marksOf(...names), hasMarks)).toBe(text);
  });
});

describe('marksFromPairs', () => {
  it('turns saved pairs into marks and anything else into none', () => {
    expect(marksFromPairs([['spawned', 160], ['prelaunch', 2050]])).toEqual({ spawned: 160, prelaunch: 2050 });
    expect(marksFromPairs(null)).toEqual({});
    expect(marksFromPairs([['ok', 1], 'junk', [3, 4], []])).toEqual({ ok: 1 });
  });
});

describe('stageOfScales', () => {
  it.each([
    [[0.3, 0.5], 2],
    [[0, 0], 0],
    [[-1], 0],
    [[0.44], 1],
    [[0.45], 2],
    [[0.7], 3],
    [[0.99, 0.1], 3],
    [[1], 4],
    [[2], 4],
    [[], 0],
  ])('%j → %i', (scales, stage) => {
    expect(stageOfScales(scales)).toBe(stage);
  });
});
