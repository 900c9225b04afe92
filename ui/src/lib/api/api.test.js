import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import contract from '../../../../app/commands.json';
import { commandFailure, installFakeBridge, removeFakeBridge } from '../../test/fake-bridge.js';
import { stateOf } from '../../test/state.svelte.js';

// A value of each JSON type the contract names, different for every position.
const sampleOf = {
  string: (key) => `${key}-value`,
  number: (_, index) => 7 * (index + 1),
  boolean: (_, index) => index % 2 === 0,
  array: (key) => [`${key}-item`],
  object: (key) => ({ [key]: true, nested: [{ at: key }] }),
};

const sampled = (args) => args.map((arg, index) => sampleOf[arg.type](arg.key, index));

let bridge;
let api;
let taskCommands;

beforeEach(async () => {
  vi.resetModules();
  bridge = installFakeBridge();
  ({ api, taskCommands } = await import('./index.js'));
});

afterEach(removeFakeBridge);

describe('the command contract', () => {
  it('lists 125 commands, each with one method, in the four groups', () => {
    const { commands } = contract;
    expect(commands).toHaveLength(125);
    expect(new Set(commands.map((c) => c.name)).size).toBe(125);
    expect(new Set(commands.map((c) => c.method)).size).toBe(125);
    const perGroup = {};
    for (const { group } of commands) perGroup[group] = (perGroup[group] ?? 0) + 1;
    expect(perGroup).toEqual({ main: 18, task: 13, blocking: 60, worker: 34 });
  });

  it('types every argument and gives null defaults only to optional ones', () => {
    for (const { name, args } of contract.commands) {
      for (const arg of args) {
        const where = `${name} ${arg.key}`;
        expect(Object.keys(sampleOf), where).toContain(arg.type);
        if (arg.default === null) expect(arg.optional, where).toBe(true);
        if (Object.hasOwn(arg, 'default') && arg.default !== null) expect(typeof arg.default, where).toBe(arg.type);
        if (arg.trim) expect(arg.type, where).toBe('string');
      }
    }
  });
});

describe('api', () => {
  it('has one method per command of the contract, no more', () => {
    expect(Object.keys(api).sort()).toEqual(contract.commands.map((c) => c.method).sort());
  });

  it.each(contract.commands.map((c) => [c.method, c]))('%s sends its command with the contract keys', async (method, command) => {
    const { name, args } = command;
    const values = sampled(args);
    await api[method](...values);
    const given = Object.fromEntries(args.map((arg, i) => [arg.key, values[i]]));
    expect(bridge.calls.at(-1)).toEqual(args.length ? { cmd: name, args: given } : { cmd: name });

    // Left out: the default where there is one, else the key stays out.
    if (args.length > 0) {
      await api[method]();
      const defaults = args.filter((arg) => Object.hasOwn(arg, 'default')).map((arg) => [arg.key, arg.default]);
      expect(bridge.calls.at(-1)).toEqual({ cmd: name, args: Object.fromEntries(defaults) });
    }
  });

  it('names exactly the thirteen commands that answer with a task id', () => {
    expect([...taskCommands].sort()).toEqual([
      'add_account', 'apply_updates', 'create_instance', 'export_instance', 'import_instance', 'install_datapack',
      'install_java', 'install_modpack', 'install_project', 'repair_instance', 'set_fabric_loader', 'share_install',
      'update_all',
    ]);
  });

  it.each([
    ['openFolder with nothing', () => api.openFolder(), { id: null, sub: null }],
    ['openFolder with an id alone', () => api.openFolder('a'), { id: 'a', sub: null }],
    ['musicCover without a size', () => api.musicCover('/m/song.mp3'), { path: '/m/song.mp3' }],
    ['musicCover with a size', () => api.musicCover('/m/song.mp3', 64), { path: '/m/song.mp3', size: 64 }],
    ['installProject with four parameters', () => api.installProject('a', 'P', 'T', 'mod'), { id: 'a', projectId: 'P', title: 'T', kind: 'mod', versionId: null }],
    ['capeSave without a frame time', () => api.capeSave('data:image/png;base64,AA', 'Cape'), { dataUrl: 'data:image/png;base64,AA', name: 'Cape', frameMs: null }],
    ['mediaControl toggle', () => api.mediaControl('toggle'), { action: 'toggle', positionMs: null }],
    ['searchModpacks with a query alone', () => api.searchModpacks('sky'), { query: 'sky', offset: 0 }],
    ['transferSettings from a folder', () => api.transferSettings('a', null, '/old', ['keys']), { id: 'a', fromId: null, fromPath: '/old', parts: ['keys'] }],
    ['browseSearch trims the query', () => api.browseSearch('  sodium ', 'mod', '', 'relevance', 0), { query: 'sodium', kind: 'mod', minecraft: '', sort: 'relevance', offset: 0 }],
    ['friendRequest trims the name', () => api.friendRequest(' Quillmoth '), { name: 'Quillmoth' }],
    ['an explicit null stays null', () => api.setInstanceIcon('a', null), { id: 'a', path: null }],
    ['deleteFpsResult sends atMs', () => api.deleteFpsResult('a', 1700000000000), { id: 'a', atMs: 1700000000000 }],
    ['rollbackMods sends backupId', () => api.rollbackMods('a', 'mods-1'), { id: 'a', backupId: 'mods-1' }],
  ])('%s', async (_, call, args) => {
    await call();
    expect(bridge.calls.at(-1).args).toEqual(args);
  });

  it('sends Svelte state as a plain copy, which the channel can carry', async () => {
    const settings = stateOf({ theme: 'dark', music_folders: ['/music'], spotify_links: [{ kind: 'album', id: 'x' }] });
    const patch = stateOf({ name: 'Sky', memory_mb: 4096, gone: undefined });
    expect(() => structuredClone(settings)).toThrow();

    await api.setSettings(settings);
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'set_settings',
      args: { settings: { theme: 'dark', music_folders: ['/music'], spotify_links: [{ kind: 'album', id: 'x' }] } },
    });
    await api.updateInstance('a', patch);
    expect(bridge.calls.at(-1).args).toStrictEqual({ id: 'a', patch: { name: 'Sky', memory_mb: 4096 } });
  });

  it('hands the reply over as decoded and a failure whole, with its kind', async () => {
    const text = 'read /data/instances/a/corvanel.json: no such file: try again';
    bridge = installFakeBridge({ list_instances: [{ id: 'a' }], get_instance: new Error(text) });
    vi.resetModules();
    const { api } = await import('./index.js');

    await expect(api.listInstances()).resolves.toEqual([{ id: 'a' }]);
    const failure = await api.getInstance('a').catch((error) => error);
    expect(String(failure)).toBe(text);
    expect(failure.kind).toBe('other');
  });

  it('hands over the kind the back end gave a failure', async () => {
    const text = 'no corvanel.json in /data/instances/gone: No such file or directory';
    bridge = installFakeBridge({ get_instance: commandFailure(text, 'not_found') });
    vi.resetModules();
    const { api } = await import('./index.js');

    const failure = await api.getInstance('gone').catch((error) => error);
    expect([String(failure), failure.kind]).toEqual([text, 'not_found']);
  });
});

describe('shell', () => {
  it('has one method per shell command of the contract, each sending its arguments under their keys', async () => {
    const { shell } = await import('./index.js');
    expect(Object.keys(shell).sort()).toEqual(contract.shell.map((c) => c.method).sort());
    for (const { name, method, args } of contract.shell) {
      const values = args.map((arg) => `${arg.key}-value`);
      await shell[method](...values);
      const given = Object.fromEntries(args.map((arg, i) => [arg.key, values[i]]));
      expect(bridge.calls.at(-1), method).toEqual(args.length ? { cmd: name, args: given } : { cmd: name });
    }
  });

  it('sends an explicit null, which returns the window to the desktop theme', async () => {
    const { shell } = await import('./index.js');
    await shell.setWindowTheme(null);
    expect(bridge.calls.at(-1).args).toEqual({ theme: null });
  });
});

describe('events', () => {
  it("subscribes by the contract's names and refuses any other", async () => {
    const { onEvent, eventNames } = await import('./index.js');
    expect(eventNames).toEqual(contract.events.map((event) => event.name));
    await onEvent('task-done', () => {});
    expect(bridge.calls.at(-1)).toEqual({ listen: 'task-done' });
    await expect(onEvent('task-finished', () => {})).rejects.toThrow('no event task-finished in the contract');
  });
});

describe('pickers in the shell', () => {
  async function withDialog(reply) {
    bridge = installFakeBridge({ 'plugin:dialog|open': reply, 'plugin:dialog|save': reply });
    vi.resetModules();
    return import('./index.js');
  }

  it.each([
    [null, []],
    ['/a.mrpack', ['/a.mrpack']],
    [['/a.jar', '/b.jar'], ['/a.jar', '/b.jar']],
  ])('pickFiles turns %j into %j', async (reply, expected) => {
    const { pickFiles } = await withDialog(reply);
    const filters = [{ name: 'Packs', extensions: ['mrpack', 'zip'] }];
    await expect(pickFiles(filters)).resolves.toEqual(expected);
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:dialog|open', args: { options: { multiple: true, filters } } });
  });

  it.each([
    ['/games/pack', '/games/pack'],
    [null, null],
    [['/x', '/y'], null],
  ])('pickFolder turns %j into %j', async (reply, expected) => {
    const { pickFolder } = await withDialog(reply);
    await expect(pickFolder()).resolves.toBe(expected);
    expect(bridge.calls.at(-1).args.options.directory).toBe(true);
  });

  it.each([
    ['mrpack', 'Modrinth modpack'],
    ['corvanelpack', 'Corvanel pack'],
    ['zip', 'Zip archive'],
  ])('pickSavePath names the %s filter "%s"', async (extension, name) => {
    const { pickSavePath } = await withDialog('/out/pack.' + extension);
    await expect(pickSavePath('pack.' + extension, extension)).resolves.toBe('/out/pack.' + extension);
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'plugin:dialog|save',
      args: { options: { defaultPath: 'pack.' + extension, filters: [{ name, extensions: [extension] }] } },
    });
  });

  it('assetUrl asks the shell for the address', async () => {
    const { assetUrl } = await withDialog(null);
    expect(assetUrl('/data/instances/a/icon.png')).toBe('asset://localhost/%2Fdata%2Finstances%2Fa%2Ficon.png');
  });
});

describe('outside the shell', () => {
  beforeEach(async () => {
    removeFakeBridge();
    vi.resetModules();
  });

  it('opens no dialog and leaves paths as they are', async () => {
    const { pickFiles, pickFolder, pickSavePath, assetUrl, inShell } = await import('./index.js');
    expect(inShell).toBe(false);
    await expect(pickFiles([])).resolves.toEqual([]);
    await expect(pickFolder()).resolves.toBeNull();
    await expect(pickSavePath('a.zip', 'zip')).resolves.toBeNull();
    expect(assetUrl('/x/y.png')).toBe('/x/y.png');
  });

  it('carries no start-up reply, so the page asks for each', async () => {
    const { takeStartReply } = await import('./index.js');
    expect(takeStartReply('app_info')).toBeNull();
  });

  it('answers from the preview back end', async () => {
    const { api } = await import('./index.js');
    await expect(api.appInfo()).resolves.toMatchObject({ version: '0.1.0', client_versions: ['1.21.11', '26.3'] });
    await expect(api.stop('everyday')).resolves.toBeNull();
  });
});
