import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commandFailure, installFakeBridge, removeFakeBridge, unknownCommand } from '../../test/fake-bridge.js';
import { shellCommandNames } from '../api/shell.js';
import { failureOf } from '../failure.js';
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

// The shell's commands by their api names: what the page sends the window.
const setTheme = shellCommandNames.setWindowTheme;
const setBackground = shellCommandNames.setWindowBackground;
const shellCommands = new Set(Object.values(shellCommandNames));
const windowCommands = new Set(
  ['setWindowTheme', 'setWindowBackground', 'closeWindow', 'windowTitle', 'windowIsVisible', 'windowIsFocused',
    'windowIsMaximized'].map((method) => shellCommandNames[method]),
);
const isShellCommand = (cmd) => shellCommands.has(cmd);
const isWindowCommand = (cmd) => windowCommands.has(cmd);

// `startTheme` is how the shell says the window opened ({page, theme, background});
// `carried` the replies it brought in with the page (command → reply).
async function freshStore(answers = backEnd, startTheme = undefined, carried = null) {
  bridge = installFakeBridge(answers, carried);
  if (startTheme) bridge.startTheme = startTheme;
  vi.resetModules();
  const { AppStore } = await import('./app.svelte.js');
  return new AppStore();
}

async function startedStore(answers = backEnd) {
  const store = await freshStore(answers);
  expect(await store.init()).toBe(true);
  return store;
}

const commandsSent = () => bridge.calls.filter((c) => c.cmd).map((c) => c.cmd);
const callsOf = (cmd) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A promise the test settles by hand, for replies that must arrive in a set order.
function held() {
  let settle;
  const promise = new Promise((resolve, reject) => (settle = { resolve, reject }));
  return Object.assign(promise, settle);
}

beforeEach(() => {
  globalThis.document = { documentElement: { dataset: {} } };
});

afterEach(() => {
  removeFakeBridge();
  delete globalThis.document;
  vi.useRealTimers();
});

describe('start-up', () => {
  it('subscribes to every event first, then asks the three and the instance list together', async () => {
    const store = await startedStore();

    expect(bridge.calls.slice(0, startupEvents.length)).toEqual(startupEvents.map((listen) => ({ listen })));
    expect(commandsSent()).toEqual([
      'app_info', 'get_settings', 'list_accounts', 'list_instances',
      setTheme, setBackground,
    ]);
    expect(store.info.version).toBe('1.0.5');
    expect(store.settingsLoaded).toBe(true);
    expect(store.accounts.map((a) => a.name)).toEqual(['Quillmoth']);
    expect(store.instances.map((i) => i.id)).toEqual(['a', 'b']);
    expect(store.loaded).toBe(true);
    expect(store.startupError).toBeNull();
  });

  it('sends the four requests without waiting for one another, and lists nothing before all answered', async () => {
    const store = await freshStore({ ...backEnd, app_info: () => new Promise(() => {}) });
    store.init();
    await flush();
    expect(commandsSent()).toEqual(['app_info', 'get_settings', 'list_accounts', 'list_instances']);
    expect(store.instances).toEqual([]);
    expect(store.loaded).toBe(false);
  });

  it('fills the stores from the replies the shell carried in before init settles, asking none of them', async () => {
    const store = await freshStore(backEnd, undefined, backEnd);
    const started = store.init();
    // Nothing awaited yet: the frame mounted next is drawn with all of it.
    expect(store.info.version).toBe('1.0.5');
    expect(store.settingsLoaded).toBe(true);
    expect(store.settings.theme).toBe('light');
    expect(store.accounts.map((a) => a.name)).toEqual(['Quillmoth']);
    expect(store.instances.map((i) => i.id)).toEqual(['a', 'b']);
    expect(store.loaded).toBe(true);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(await started).toBe(true);

    expect(bridge.calls.slice(0, startupEvents.length)).toEqual(startupEvents.map((listen) => ({ listen })));
    expect(bridge.taken).toEqual(['app_info', 'get_settings', 'list_accounts', 'list_instances']);
    expect(commandsSent()).toEqual([setTheme, setBackground]);
    expect(store.startupError).toBeNull();

    // Each is carried for start-up only: a refresh asks the back end.
    await store.refresh();
    await store.refreshAccounts();
    await store.reloadSettings();
    expect(commandsSent().slice(2)).toEqual(['list_instances', 'list_accounts', 'get_settings']);
  });

  it.each([
    [['get_settings', 'list_accounts', 'list_instances'], ['app_info']],
    [['app_info', 'get_settings', 'list_accounts'], ['list_instances']],
    [['app_info', 'list_instances'], ['get_settings', 'list_accounts']],
  ])('asks what the shell did not carry in (carried %j)', async (carriedNames, asked) => {
    const carried = Object.fromEntries(carriedNames.map((name) => [name, backEnd[name]]));
    const store = await freshStore(backEnd, undefined, carried);
    expect(await store.init()).toBe(true);
    expect(commandsSent().filter((c) => !isShellCommand(c))).toEqual(asked);
    expect(store.info.version).toBe('1.0.5');
    expect(store.settings.theme).toBe('light');
    expect(store.accounts.map((a) => a.name)).toEqual(['Quillmoth']);
    expect(store.instances.map((i) => i.id)).toEqual(['a', 'b']);
    expect(store.loaded).toBe(true);
  });

  it('stops at a failed get_settings it had to ask, though the rest was carried', async () => {
    const failure = new Error('read /data/settings.json: permission denied');
    const { get_settings: _, ...rest } = backEnd;
    const store = await freshStore({ ...backEnd, get_settings: failure }, undefined, rest);
    expect(await store.init()).toBe(false);
    expect(store.startupError).toBe(failure.message);
    expect(commandsSent()).toEqual(['get_settings']);
    expect(store.instances).toEqual([]);
    expect(store.loaded).toBe(false);
    expect(store.settingsLoaded).toBe(false);
  });

  it('applies the stored theme to the page and the window', async () => {
    await startedStore();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(bridge.calls.filter((c) => isWindowCommand(c.cmd)).map((c) => c.args)).toEqual([
      { theme: 'light' },
      { color: '#f5f3ee' },
    ]);
  });

  it('asks the window for nothing it already has: it opens dark', async () => {
    await startedStore({ ...backEnd, get_settings: { theme: 'dark' } });
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(commandsSent().filter((c) => isWindowCommand(c))).toEqual([]);
  });

  it.each([
    ['app_info', new Error('the app could not answer')],
    ['get_settings', new Error('read /data/settings.json: permission denied')],
    ['list_accounts', new Error('read /data/accounts.dat: bad key')],
    ['get_settings', unknownCommand('get_settings')],
    ['list_accounts', unknownCommand('list_accounts')],
  ])('stops at a failed %s: nothing listed, no theme, no update check', async (cmd, failure) => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const store = await freshStore({ ...backEnd, [cmd]: failure, check_update: { version: '9.9.9' } });
    expect(await store.init()).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);

    expect(store.startupError).toBe(failure.message);
    expect(commandsSent()).toEqual(['app_info', 'get_settings', 'list_accounts', 'list_instances']);
    expect(store.instances).toEqual([]);
    expect(store.info).toBeNull();
    expect(store.settingsLoaded).toBe(false);
    expect(store.settings).toEqual(defaultSettings);
    expect(store.accounts).toEqual([]);
    expect(store.loaded).toBe(false);
    expect(document.documentElement.dataset.theme).toBeUndefined();
  });

  it('starts with an empty Library when only the listing fails', async () => {
    const store = await startedStore({ ...backEnd, list_instances: new Error('read /data/instances: busy') });
    expect(store.instances).toEqual([]);
    expect(store.loaded).toBe(true);
    expect(store.startupError).toBeNull();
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

describe('the theme in the shell', () => {
  // The page's colour-scheme query reports the window's hint; this one follows it.
  function windowWithHint(desktopDark, startHint = 'dark') {
    let hint = startHint;
    const listeners = [];
    const query = {
      get matches() {
        return hint === null ? desktopDark : hint === 'dark';
      },
      addEventListener: (_, fn) => listeners.push(fn),
    };
    globalThis.matchMedia = () => query;
    return {
      answers: {
        [setTheme]: ({ theme }) => {
          const before = query.matches;
          hint = theme;
          if (query.matches !== before) queueMicrotask(() => listeners.forEach((fn) => fn()));
          return null;
        },
      },
      setDesktop(dark) {
        desktopDark = dark;
        if (hint === null) listeners.forEach((fn) => fn());
      },
    };
  }

  afterEach(() => delete globalThis.matchMedia);

  it('"system" on a light desktop shows light, though the window started with its dark hint', async () => {
    const shell = windowWithHint(false);
    await startedStore({ ...backEnd, ...shell.answers, get_settings: { theme: 'system' } });
    await flush();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(callsOf(setBackground).at(-1)).toEqual({ color: '#f5f3ee' });

    shell.setDesktop(true);
    await flush();
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('starts in the theme the window opened in, before the settings answer, and asks the window for nothing', async () => {
    const opened = { page: 'light', theme: 'light', background: '#f5f3ee' };
    const store = await freshStore({ ...backEnd, get_settings: { theme: 'light' } }, opened);
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(await store.init()).toBe(true);
    await flush();
    expect(commandsSent().filter((c) => isWindowCommand(c))).toEqual([]);
  });

  it('a window opened following a light desktop is left alone, and the page follows the desktop from the start', async () => {
    const shell = windowWithHint(false, null);
    const opened = { page: 'light', theme: null, background: '#f5f3ee' };
    const store = await freshStore({ ...backEnd, ...shell.answers, get_settings: { theme: 'system' } }, opened);
    expect(await store.init()).toBe(true);
    await flush();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(commandsSent().filter((c) => isWindowCommand(c))).toEqual([]);

    shell.setDesktop(true);
    await flush();
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(callsOf(setBackground)).toEqual([{ color: '#17181d' }]);
  });

  it('an explicit theme is not taken for the desktop when the setting goes back to "system"', async () => {
    const shell = windowWithHint(false);
    const store = await startedStore({ ...backEnd, ...shell.answers, get_settings: { theme: 'dark' } });
    expect(document.documentElement.dataset.theme).toBe('dark');
    await store.saveSettings({ theme: 'system' });
    await flush();
    expect(document.documentElement.dataset.theme).toBe('light');
  });

  it('"theme-changed" to oled gives the window its dark theme and a black background', async () => {
    const store = await startedStore();
    bridge.calls.length = 0;
    bridge.deliver('theme-changed', 'oled');
    await flush();
    expect(store.settings.theme).toBe('oled');
    expect(document.documentElement.dataset.theme).toBe('oled');
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      [setTheme, { theme: 'dark' }],
      [setBackground, { color: '#000000' }],
    ]);
  });
});

describe('saveSettings', () => {
  it('refuses before the settings have loaded, so the defaults never overwrite the stored ones', async () => {
    const store = await freshStore({ ...backEnd, get_settings: () => new Promise(() => {}) });
    store.init();
    await expect(store.saveSettings({ theme: 'oled' })).rejects.toThrow('The settings have not loaded yet');
    expect(commandsSent()).not.toContain('set_settings');
    expect(store.settings.theme).toBe('system');
  });

  it('sends whole copies one after another, so the newest lands last', async () => {
    const first = held();
    let calls = 0;
    const store = await startedStore({ ...backEnd, set_settings: () => (++calls === 1 ? first : null) });
    const a = store.saveSettings({ theme: 'oled' });
    const b = store.saveSettings({ check_updates: false });
    await flush();
    expect(callsOf('set_settings')).toHaveLength(1);
    first.resolve(null);
    await Promise.all([a, b]);

    expect(callsOf('set_settings').map((args) => [args.settings.theme, args.settings.check_updates])).toEqual([
      ['oled', true],
      ['oled', false],
    ]);
    expect(store.settings).toMatchObject({ theme: 'oled', check_updates: false, accepted_terms: '' });
    expect(document.documentElement.dataset.theme).toBe('oled');
  });

  it('passes a refused write to its caller and still sends the next one', async () => {
    let calls = 0;
    const store = await startedStore({
      ...backEnd,
      set_settings: () => (++calls === 1 ? new Error('The update server must be an https:// address.') : null),
    });
    await expect(store.saveSettings({ update_repo: 'http://x' })).rejects.toThrow('The update server must be an https:// address.');
    await expect(store.saveSettings({ update_repo: '' })).resolves.toBeNull();
  });

  it('reads the settings back only after the writes before it, and a newer change outlives the reply', async () => {
    const write = held();
    let stored = { ...backEnd.get_settings };
    const store = await startedStore({
      ...backEnd,
      set_settings: ({ settings }) => write.then(() => {
        stored = { ...settings, update_repo: settings.update_repo.trim() };
        return null;
      }),
      get_settings: () => stored,
    });
    const saved = store.saveSettings({ update_repo: ' https://x ' });
    const reread = store.reloadSettings();
    await flush();
    expect(commandsSent().filter((c) => c === 'get_settings')).toHaveLength(1);
    write.resolve();
    await Promise.all([saved, reread]);
    expect(commandsSent().slice(-2)).toEqual(['set_settings', 'get_settings']);
    expect(store.settings.update_repo).toBe('https://x');

    const late = store.reloadSettings();
    store.saveSettings({ theme: 'oled' });
    await late;
    expect(store.settings.theme).toBe('oled');
  });
});

describe('navigation', () => {
  it.each([
    ['library', { name: 'library' }, []],
    ['library', { name: 'instance', id: 'a', tab: 'content' }, ['instant_cool']],
    ['instance', { name: 'instance', id: 'b', tab: 'content' }, ['instant_cool']],
    ['library', { name: 'browse', target: null }, ['instant_cool']],
    ['settings', { name: 'library' }, ['instant_warm']],
    ['skins', { name: 'settings' }, []],
  ])('from %s to %o sends %o', async (from, to, sent) => {
    const store = await startedStore();
    store.page = from === 'instance' ? { name: 'instance', id: 'a', tab: 'content' } : { name: from };
    bridge.calls.length = 0;
    store.go(to);
    expect(store.page).toEqual(to);
    expect(commandsSent()).toEqual(sent);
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

  it('keeps game runs by instance, in the order they were added, digit-only ids too', async () => {
    const store = await startedStore();

    bridge.deliver('game-mark', { id: 'a', name: 'spawned', ms: 160 });
    bridge.deliver('game-log', { id: 'a', lines: ['dropped'] });
    expect(store.runs.has('a')).toBe(false);

    bridge.deliver('game-state', { id: 'zeta', state: 'starting', code: null, error: null });
    bridge.deliver('game-state', { id: '2024', state: 'starting', code: null, error: null });
    expect([...store.runs.keys()]).toEqual(['zeta', '2024']);
  });

  it('keeps marks and the last 5000 log lines, and resets marks but not the log on a new start', async () => {
    const store = await startedStore();
    bridge.deliver('game-state', { id: 'a', state: 'starting', code: null, error: null });
    bridge.deliver('game-mark', { id: 'a', name: 'spawned', ms: 160 });
    bridge.deliver('game-log', { id: 'a', lines: Array.from({ length: 5000 }, (_, i) => `line ${i + 1}`) });
    bridge.deliver('game-log', { id: 'a', lines: ['line 5001'] });
    const run = store.runs.get('a');
    expect(run.marks).toEqual({ spawned: 160 });
    expect(run.log).toHaveLength(5000);
    expect(run.log[0]).toBe('line 2');
    expect(run.log.at(-1)).toBe('line 5001');

    bridge.deliver('game-log', { id: 'a', lines: Array.from({ length: 6000 }, (_, i) => `big ${i}`) });
    expect(run.log).toHaveLength(5000);
    expect(run.log[0]).toBe('big 1000');

    const crash = { headline: 'A mod failed', confidence: 'high' };
    bridge.deliver('game-state', { id: 'a', state: 'exited', code: 1, error: 'It broke', crash });
    expect(run).toMatchObject({ state: 'exited', code: 1, error: 'It broke' });
    expect(store.crash).toEqual({ id: 'a', diagnosis: crash });
    expect(store.isBusy('a')).toBe(false);

    bridge.deliver('game-state', { id: 'a', state: 'starting', code: null, error: null });
    expect(run.marks).toEqual({});
    expect(run.error).toBeNull();
    expect(run.log).toHaveLength(5000);
    expect(store.crash).not.toBeNull();
  });
});

describe('play', () => {
  const cards = [
    { id: 'a', client_available: true, corvanel_client: true },
    { id: 'b', client_available: true, corvanel_client: false },
  ];

  it('two quick presses lead to one check and one launch; a press while the game runs does nothing', async () => {
    const store = await startedStore({ ...backEnd, list_instances: cards, check_mods: [] });
    bridge.calls.length = 0;
    const first = store.play('a');
    store.play('a');
    await first;
    expect(commandsSent()).toEqual(['check_mods', 'launch_instance']);
    expect(store.runs.get('a').state).toBe('starting');

    await store.play('a');
    expect(commandsSent()).toEqual(['check_mods', 'launch_instance']);
    expect(store.hasMarks('a')).toBe(true);
    expect(store.hasMarks('b')).toBe(false);
    expect(store.hasMarks('gone')).toBe(false);
  });

  it('problems from the check open the mod issues and start nothing', async () => {
    const problems = [{ kind: 'breaks', message: 'x', files: ['a.jar'] }];
    const store = await startedStore({ ...backEnd, check_mods: problems });
    bridge.calls.length = 0;
    await store.play('a');
    expect(store.modIssues).toEqual({ id: 'a', problems });
    expect(store.runs.has('a')).toBe(false);
    expect(commandsSent()).toEqual(['check_mods']);

    await store.play('a', true);
    expect(commandsSent()).toEqual(['check_mods', 'launch_instance']);
  });

  it('a failed check lets the game start', async () => {
    const store = await startedStore({ ...backEnd, check_mods: new Error('no corvanel.json in /x') });
    bridge.calls.length = 0;
    await store.play('a');
    expect(commandsSent()).toEqual(['check_mods', 'launch_instance']);
  });

  it.each([
    ['the refusal before the "exited" event', ['reject', 'event'], 'Event text'],
    ['the "exited" event before the refusal', ['event', 'reject'], 'Refused text'],
  ])('a failed launch ends the run exited, %s', async (_, order, standing) => {
    const launch = held();
    const store = await startedStore({ ...backEnd, check_mods: [], launch_instance: () => launch });
    const press = store.play('a');
    await flush();
    for (const step of order) {
      if (step === 'reject') {
        launch.reject('Refused text');
        await press;
      } else {
        bridge.deliver('game-state', { id: 'a', state: 'exited', code: null, error: 'Event text', crash: null });
      }
    }
    expect(store.runs.get('a')).toMatchObject({ state: 'exited', error: standing });
    expect(store.isBusy('a')).toBe(false);
    expect(store.pressed.size).toBe(0);
  });

  // The "exited" event carries the failure's kind where the back end gives one; an
  // event without it keeps what a rejection of the same text said.
  it.each([
    ['the event with its kind', ['reject-plain', 'event-kind'], 'game_files_damaged'],
    ['the event without a kind after the rejection with one', ['reject-kind', 'event-plain'], 'game_files_damaged'],
    ['an older back end: neither has a kind', ['event-plain', 'reject-plain'], 'other'],
  ])('a launch failure keeps its kind: %s', async (_, order, kind) => {
    const damaged = 'the game jar changed since it was installed; run install again';
    const launch = held();
    const store = await startedStore({ ...backEnd, check_mods: [], launch_instance: () => launch, repair_instance: 'task-r' });
    const press = store.play('a');
    await flush();
    for (const step of order) {
      if (step.startsWith('reject')) {
        launch.reject(step === 'reject-kind' ? commandFailure(damaged, 'game_files_damaged') : damaged);
        await press;
      } else {
        const fields = step === 'event-kind' ? { kind: 'game_files_damaged', said: '', wait_s: null } : {};
        bridge.deliver('game-state', { id: 'a', state: 'exited', code: null, error: damaged, crash: null, ...fields });
      }
    }
    const run = store.runs.get('a');
    expect(failureOf(run.error)).toMatchObject({ text: damaged, kind });
    expect(run.filesDamaged).toBe(kind === 'game_files_damaged');

    // A repair that ends well mends it: Play stands again.
    const repairing = store.repair('a');
    await flush();
    bridge.deliver('task-done', { id: 'task-r', label: 'Repairing', ok: true, result: { files: 1, broken_mods: [] } });
    await repairing;
    expect([run.error, run.filesDamaged]).toEqual([null, false]);
  });
});

describe('importPath', () => {
  const modrinthPack = (name, minecraft = '1.21.4') => ({ launcher: 'Modrinth pack', name, minecraft });

  it.each(['Pack.JAR', '/mods/thing.litemod'])('refuses the mod file %s with the mod message', async (path) => {
    const store = await startedStore();
    bridge.calls.length = 0;
    await expect(store.importPath(path, '1.21.11')).rejects.toThrow(
      'Mods go into an instance: open it and drop them on its Content tab.',
    );
    expect(commandsSent()).toEqual([]);
  });

  it.each([
    ['/p/Pack.MRPACK', 'inspect_file'],
    ['/p/a.zip', 'inspect_file'],
    ['/p/a.lcpack', 'inspect_file'],
    ['/p/a.corvanelpack', 'inspect_file'],
    ['/home/me/.minecraft', 'inspect_import'],
    ['/home/me/Games/Prism', 'inspect_import'],
  ])('%s goes to %s', async (path, cmd) => {
    const store = await startedStore({ ...backEnd, inspect_file: { launcher: 'CurseForge pack' }, inspect_import: { launcher: 'Folder' } });
    bridge.calls.length = 0;
    await store.importPath(path, '1.21.11');
    expect(callsOf(cmd)).toEqual([{ path }]);
    expect(store.importOpen).toBe(true);
    expect(store.importSource.launcher).toBe(cmd === 'inspect_file' ? 'CurseForge pack' : 'Folder');
  });

  it.each([
    ['a named pack', modrinthPack('Cozy Builders'), { name: 'Cozy Builders', minecraft: '1.21.4' }],
    ['an empty name', modrinthPack(''), { name: 'Modpack', minecraft: '1.21.4' }],
    ['a 60-character name', modrinthPack('x'.repeat(60)), { name: 'x'.repeat(48), minecraft: '1.21.4' }],
    ['no version', modrinthPack('P', null), { name: 'P', minecraft: '26.3' }],
  ])('a Modrinth pack with %s becomes an instance at once', async (_, source, req) => {
    const store = await startedStore({ ...backEnd, inspect_file: source, create_instance: 'task-7' });
    bridge.calls.length = 0;
    await store.importPath('/p/pack.mrpack', '26.3');
    expect(callsOf('create_instance')).toEqual([{ req: { ...req, preset: 'mrpack', path: '/p/pack.mrpack' } }]);
    expect(commandsSent()).toEqual(['inspect_file', 'create_instance', 'list_instances']);
    expect(store.importOpen).toBe(false);
  });

  it('passes the back end failure on unchanged', async () => {
    const store = await startedStore({ ...backEnd, inspect_file: new Error('This is not a pack file (.mrpack, .zip or .corvanelpack)') });
    await expect(store.importPath('/p/x.zip')).rejects.toThrow('This is not a pack file (.mrpack, .zip or .corvanelpack)');
  });
});
