import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, unknownCommand } from '../../test/fake-bridge.js';
import defaultSettings from './default-settings.json';

const startupEvents = [
  'task-progress', 'task-done', 'game-state', 'accounts-changed', 'skins-changed',
  'theme-changed', 'open-accounts', 'fps-result', 'game-mark', 'game-log',
];

const backEnd = {
  app_info: { version: '1.0.5', data_dir: '/data', client_versions: ['1.21.11'] },
  get_settings: { theme: 'light', check_updates: true, accepted_terms: '' },
  list_accounts: [{ uuid: 'u1', name: 'Quillmoth', skin_url: null, active: true }],
  list_instances: [{ id: 'a' }, { id: 'b' }],
};

let bridge;

async function startedStore(answers = backEnd) {
  bridge = installFakeBridge(answers);
  vi.resetModules();
  const { AppStore } = await import('./app.svelte.js');
  const store = new AppStore();
  await store.init();
  return store;
}

const commandsSent = () => bridge.calls.filter((c) => c.cmd).map((c) => c.cmd);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  globalThis.document = { documentElement: { dataset: {} } };
});

afterEach(() => {
  removeFakeBridge();
  delete globalThis.document;
  vi.useRealTimers();
});

describe('start-up', () => {
  it('subscribes to every event first, then asks the three together, then lists the instances', async () => {
    const store = await startedStore();

    expect(bridge.calls.slice(0, startupEvents.length)).toEqual(startupEvents.map((listen) => ({ listen })));
    expect(commandsSent()).toEqual([
      'app_info', 'get_settings', 'list_accounts',
      'plugin:window|set_theme', 'plugin:window|set_background_color',
      'list_instances',
    ]);
    expect(store.info.version).toBe('1.0.5');
    expect(store.settingsLoaded).toBe(true);
    expect(store.accounts.map((a) => a.name)).toEqual(['Quillmoth']);
    expect(store.instances.map((i) => i.id)).toEqual(['a', 'b']);
    expect(store.loaded).toBe(true);
    expect(store.startupError).toBeNull();
  });

  it('sends the three requests without waiting for one another, and lists nothing before all answered', async () => {
    bridge = installFakeBridge({ ...backEnd, app_info: () => new Promise(() => {}) });
    vi.resetModules();
    const { AppStore } = await import('./app.svelte.js');
    new AppStore().init();
    await flush();
    expect(commandsSent()).toEqual(['app_info', 'get_settings', 'list_accounts']);
  });

  it('applies the stored theme to the page and the window', async () => {
    await startedStore();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(bridge.calls.filter((c) => c.cmd?.startsWith('plugin:window')).map((c) => c.args)).toEqual([
      { theme: 'light' },
      { color: '#f5f3ee' },
    ]);
  });

  it('treats commands the back end does not have yet as empty data', async () => {
    const store = await startedStore({
      app_info: unknownCommand('app_info'),
      get_settings: unknownCommand('get_settings'),
      list_accounts: unknownCommand('list_accounts'),
      list_instances: unknownCommand('list_instances'),
    });

    expect(store.info).toBeNull();
    expect(store.settingsLoaded).toBe(false);
    expect(store.settings).toEqual(defaultSettings);
    expect(store.accounts).toEqual([]);
    expect(store.instances).toEqual([]);
    expect(store.loaded).toBe(true);
    expect(store.startupError).toBeNull();
  });

  it.each([
    ['read /data/settings.json: permission denied'],
    // The kind tells a missing command, not the words.
    ['Command get_settings not found'],
  ])('goes on past any other failure and keeps its text for the error line: %s', async (text) => {
    const store = await startedStore({ ...backEnd, get_settings: new Error(text) });
    expect(store.startupError).toBe(text);
    expect(store.settingsLoaded).toBe(false);
    expect(store.instances).toHaveLength(2);
  });

  it('checks for an update only when the setting is on at that moment', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const store = await startedStore({ ...backEnd, check_update: { current: '1.0.5', version: '1.0.6' } });
    store.settings = { ...store.settings, check_updates: false };
    await vi.advanceTimersByTimeAsync(4000);
    expect(commandsSent()).not.toContain('check_update');

    const second = await startedStore({ ...backEnd, check_update: { current: '1.0.5', version: '1.0.6' } });
    await vi.advanceTimersByTimeAsync(3999);
    expect(commandsSent()).not.toContain('check_update');
    await vi.advanceTimersByTimeAsync(1);
    expect(commandsSent()).toContain('check_update');
    expect(second.update.version).toBe('1.0.6');
  });
});

describe('events', () => {
  it('reloads instances and accounts after every task end and counts the content version up', async () => {
    const store = await startedStore();
    bridge.calls.length = 0;

    bridge.deliver('task-done', { id: 'task-1', label: 'Creating Sky', ok: false, error: 'x' });
    await flush();
    expect(commandsSent()).toEqual(['list_instances', 'list_accounts']);
    expect(store.contentVersion).toBe(1);
    expect(store.tasks[0]).toMatchObject({ id: 'task-1', finished: true, error: 'x' });
  });

  it('follows a theme set inside the game without saving it back', async () => {
    const store = await startedStore();
    bridge.calls.length = 0;

    bridge.deliver('theme-changed', 'oled');
    await flush();
    expect(store.settings.theme).toBe('oled');
    expect(document.documentElement.dataset.theme).toBe('oled');
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:window|set_theme', { theme: 'dark' }],
      ['plugin:window|set_background_color', { color: '#000000' }],
    ]);
  });

  it('keeps game runs in the order the events arrive', async () => {
    const store = await startedStore();

    bridge.deliver('game-mark', { id: 'a', name: 'spawned', ms: 160 });
    bridge.deliver('game-log', { id: 'a', lines: ['dropped'] });
    expect(store.runs.a).toBeUndefined();

    bridge.deliver('game-state', { id: 'a', state: 'starting', code: null, error: null });
    bridge.deliver('game-mark', { id: 'a', name: 'spawned', ms: 160 });
    bridge.deliver('game-log', { id: 'a', lines: Array.from({ length: 5000 }, (_, i) => `line ${i + 1}`) });
    bridge.deliver('game-log', { id: 'a', lines: ['line 5001'] });
    expect(store.runs.a.marks).toEqual({ spawned: 160 });
    expect(store.runs.a.log).toHaveLength(5000);
    expect(store.runs.a.log[0]).toBe('line 2');
    expect(store.runs.a.log.at(-1)).toBe('line 5001');

    const crash = { headline: 'A mod failed', confidence: 'high' };
    bridge.deliver('game-state', { id: 'a', state: 'exited', code: 1, error: null, crash });
    expect(store.runs.a).toMatchObject({ state: 'exited', code: 1 });
    expect(store.crash).toEqual({ id: 'a', diagnosis: crash });

    bridge.deliver('game-state', { id: 'a', state: 'starting', code: null, error: null });
    expect(store.runs.a.marks).toEqual({});
    expect(store.runs.a.log).toHaveLength(5000);
  });
});
