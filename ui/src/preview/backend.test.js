import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPreviewBackend, replyDelayMs } from './backend.js';
import { sampleLaunchMarks } from './samples/instances.js';

let backend;

beforeEach(() => {
  vi.useFakeTimers();
  backend = createPreviewBackend();
});

afterEach(() => vi.useRealTimers());

// Resolves the call after `ms` of page time, and tells whether it had answered earlier.
async function answerAfter(command, args, ms) {
  let answered = false;
  const reply = backend.invoke(command, args).then((value) => ((answered = true), value));
  await vi.advanceTimersByTimeAsync(ms - 1);
  const early = answered;
  await vi.advanceTimersByTimeAsync(1);
  return { early, value: await reply };
}

describe('preview back end', () => {
  it.each([
    ['list_instances', replyDelayMs],
    ['spotify_search', replyDelayMs + 300],
    ['spotify_item', replyDelayMs + 250],
    ['studio_pack', replyDelayMs + 700],
    ['studio_import', replyDelayMs + 400],
    ['studio_apply', replyDelayMs + 500],
  ])('answers %s no sooner than %d ms', async (command, ms) => {
    const { early } = await answerAfter(command, {}, ms);
    expect(early).toBe(false);
  });

  it('answers a command it does not know with null, never with a failure', async () => {
    const { value } = await answerAfter('no_such_command', undefined, replyDelayMs);
    expect(value).toBeNull();
  });

  it('keeps favourites and duplicates for the rest of the page', async () => {
    await answerAfter('set_favorite', { id: 'pvp-practice', favorite: true }, replyDelayMs);
    const { value: copyId } = await answerAfter('duplicate_instance', { id: 'everyday' }, replyDelayMs);
    const { value: list } = await answerAfter('list_instances', {}, replyDelayMs);

    expect(copyId).toBe('everyday-copy');
    expect(list.map((i) => i.id)).toEqual(['everyday', 'pvp-practice', 'skyward-pack', 'everyday-copy']);
    expect(list.find((i) => i.id === 'pvp-practice').favorite).toBe(true);
    expect(list.at(-1)).toMatchObject({ name: 'Everyday Optimized copy', favorite: false, last_played_ms: null, playtime_ms: 0 });
  });

  it.each([
    [undefined, 10, [7, 3]],
    [['/music'], 10, [10]],
    [[], 0, []],
  ])('builds the music library of folders %j', async (folders, tracks, perFolder) => {
    const { value } = await answerAfter('music_set_folders', { folders }, replyDelayMs);
    expect(value.tracks).toHaveLength(tracks);
    expect(value.folders.map((f) => value.tracks.filter((t) => t.folder === f).length)).toEqual(perFolder);
  });

  it('plays the sample launch as ordered events and never ends it', async () => {
    const seen = [];
    for (const event of ['game-state', 'game-mark', 'game-log', 'task-progress', 'task-done']) {
      backend.on(event, (payload) => seen.push([event, payload.state ?? payload.name ?? payload.lines?.length]));
    }
    await answerAfter('launch_instance', { id: 'everyday' }, replyDelayMs);
    await vi.advanceTimersByTimeAsync(60_000);

    const states = seen.filter(([event]) => event === 'game-state').map(([, state]) => state);
    expect(seen[0]).toEqual(['game-state', 'starting']);
    expect(states).toEqual(['starting', 'running']);
    const marks = seen.filter(([event]) => event === 'game-mark').map(([, name]) => name);
    expect(marks).toEqual(sampleLaunchMarks.map(([name]) => name));
    expect(seen.filter(([event]) => event === 'game-log')).toHaveLength(sampleLaunchMarks.length);
    expect(seen.some(([event, state]) => event.startsWith('task-') || state === 'exited')).toBe(false);
  });

  it.each([
    ['', '2026-10-25/2026-10-25', 0],
    ['?terms', '', 0],
    ['?modissues', '2026-10-25/2026-10-25', 2],
  ])('with the page query "%s" the terms read "%s" and Play meets %d mod issues', async (search, accepted, issues) => {
    globalThis.location = { search };
    try {
      const { value: settings } = await answerAfter('get_settings', {}, replyDelayMs);
      const { value: problems } = await answerAfter('check_mods', { id: 'everyday' }, replyDelayMs);
      expect(settings.accepted_terms).toBe(accepted);
      expect(problems).toHaveLength(issues);
    } finally {
      delete globalThis.location;
    }
  });

  it('calls the handlers of one event in the order they were registered', () => {
    const order = [];
    backend.on('skins-changed', () => order.push('first'));
    backend.on('skins-changed', () => order.push('second'));
    backend.emit('skins-changed');
    expect(order).toEqual(['first', 'second']);
  });
});
