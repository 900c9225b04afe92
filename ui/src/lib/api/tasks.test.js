import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { taskNote } from './task-note.js';
import { TaskList, dismissDelayMs, taskRetries } from './tasks.svelte.js';

const names = (n, stem = 'file') => Array.from({ length: n }, (_, i) => `${stem}-${i + 1}.jar`);

describe('taskNote', () => {
  it.each([
    ['no result (a failed task)', undefined, null],
    ['a result without lists', { instance_id: 'a' }, null],
    ['empty lists', { report: { skipped: [], unmatched_files: [] }, skipped: [] }, null],
    ['skipped at the top level', { skipped: ['Iris'] }, 'No build for this version: Iris'],
    [
      'skipped in the report and at the top level, the report first',
      { report: { skipped: ['Sodium', 'Lithium'] }, skipped: ['Iris'] },
      'No build for this version: Sodium, Lithium, Iris',
    ],
    [
      'skipped names win over unmatched files',
      { report: { skipped: ['Sodium'], unmatched_files: ['x.jar'] } },
      'No build for this version: Sodium',
    ],
    ['four unmatched files, no tail', { report: { unmatched_files: names(4) } }, 'Not on Modrinth, left out: ' + names(4).join(', ')],
    [
      'six unmatched files name four and count the rest',
      { report: { unmatched_files: names(6) } },
      'Not on Modrinth, left out: ' + names(4).join(', ') + ' and 2 more',
    ],
    ['a list that is not an array counts as empty', { report: { skipped: 'Sodium' }, skipped: null }, null],
  ])('%s', (_, result, note) => {
    expect(taskNote(result)).toBe(note);
  });
});

describe('TaskList', () => {
  let list;
  let ended;

  beforeEach(() => {
    vi.useFakeTimers();
    ended = [];
    list = new TaskList({ onTaskDone: (payload) => ended.push(payload.id) });
  });

  afterEach(() => vi.useRealTimers());

  const progress = (id, fields = {}) =>
    list.progress({ id, label: 'Creating Sky', stage: 'Downloading game files', done: 3, total: 10, bytes: 4096, ...fields });

  it('keeps one record per task in order of first appearance', () => {
    progress('task-2');
    progress('task-1');
    progress('task-2', { stage: 'Installing mods', done: 9, label: 'ignored later label' });

    expect(list.tasks.map((t) => t.id)).toEqual(['task-2', 'task-1']);
    expect(list.tasks[0]).toEqual({
      id: 'task-2', label: 'Creating Sky', stage: 'Installing mods', done: 9, total: 10, bytes: 4096,
      finished: false, ok: false, error: null, note: null,
    });
  });

  it('creates a finished record for an end without any progress before it', () => {
    list.finish({ id: 'task-7', label: 'Getting Java 21', ok: false, error: 'no Temurin JRE 21 for this platform' });
    expect(list.tasks).toEqual([
      {
        id: 'task-7', label: 'Getting Java 21', stage: '', done: 0, total: 0, bytes: 0,
        finished: true, ok: false, error: 'no Temurin JRE 21 for this platform', note: null,
      },
    ]);
    expect(ended).toEqual(['task-7']);
  });

  it('lets a progress event that comes after the end move only the counters', () => {
    list.finish({ id: 'task-1', label: 'Repairing Sky', ok: true, result: { files: 812 } });
    progress('task-1', { done: 10 });
    expect(list.tasks[0]).toMatchObject({ finished: true, ok: true, done: 10, label: 'Repairing Sky' });
  });

  it('dismisses a clean success after the delay and keeps failures and noted successes', () => {
    list.finish({ id: 'task-1', label: 'a', ok: true, result: {} });
    list.finish({ id: 'task-2', label: 'b', ok: true, result: { skipped: ['Iris'] } });
    list.finish({ id: 'task-3', label: 'c', ok: false, error: 'Sign-in was cancelled.' });

    vi.advanceTimersByTime(dismissDelayMs - 1);
    expect(list.tasks.map((t) => t.id)).toEqual(['task-1', 'task-2', 'task-3']);
    vi.advanceTimersByTime(1);
    expect(list.tasks.map((t) => t.id)).toEqual(['task-2', 'task-3']);
    expect(list.tasks[0].note).toBe('No build for this version: Iris');

    vi.advanceTimersByTime(60_000);
    expect(list.tasks).toHaveLength(2);
    list.dismissTask('task-3');
    expect(list.tasks.map((t) => t.id)).toEqual(['task-2']);
  });

  it('wakes a waiter with the whole payload, also for a failed task', async () => {
    const waiting = list.waitTask('task-4');
    const payload = { id: 'task-4', label: 'Importing', ok: false, error: 'copy /a: denied' };
    list.finish(payload);
    await expect(waiting).resolves.toEqual(payload);
    expect(list.done.size).toBe(0);
  });

  it('keeps the end of a task nobody waited for until someone does', async () => {
    const payload = { id: 'task-5', label: 'Exporting', ok: true, result: { export: { path: '/o.zip' } } };
    list.finish(payload);
    expect(list.done.get('task-5')).toEqual(payload);

    await expect(list.waitTask('task-5')).resolves.toEqual(payload);
    expect(list.done.has('task-5')).toBe(false);
  });

  it('keeps what a failure says for the card, and asks a task this page started again', async () => {
    list.finish({
      id: 'task-8', label: 'Creating Optimized', ok: false, kind: 'rate_limited', wait_s: 30,
      error: 'GET https://api.modrinth.com/v2/project/sodium/version: HTTP status 429 Too Many Requests',
    });
    expect(list.failureOf('task-8')).toEqual({
      error: 'GET https://api.modrinth.com/v2/project/sodium/version: HTTP status 429 Too Many Requests',
      kind: 'rate_limited', said: undefined, wait_s: 30,
    });
    expect(list.canRetry('task-8')).toBe(false);

    const again = vi.fn(async () => 'task-9');
    taskRetries.set('task-8', again);
    expect(list.canRetry('task-8')).toBe(true);
    await list.retryTask('task-8');
    expect(again).toHaveBeenCalledTimes(1);
    expect(list.find('task-8')).toBeUndefined();
    expect([list.failureOf('task-8'), list.canRetry('task-8')]).toEqual([null, false]);

    // Refused at once: the refusal gets a failed card of its own.
    taskRetries.set('task-10', async () => Promise.reject(Object.assign(new Error('x'), { kind: 'offline' })));
    list.finish({ id: 'task-10', label: 'Repairing Sky', ok: false, error: 'y' });
    await list.retryTask('task-10');
    expect(list.tasks.map((t) => [t.label, t.finished, t.ok])).toEqual([['Repairing Sky', true, false]]);
    expect(list.failureOf(list.tasks[0].id).kind).toBe('offline');
  });

  it('tells the app after every end, of any task', () => {
    list.finish({ id: 'task-1', label: 'a', ok: true });
    list.finish({ id: 'task-2', label: 'b', ok: false, error: 'x' });
    expect(ended).toEqual(['task-1', 'task-2']);
  });
});
