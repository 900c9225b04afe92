import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser(({ chrome, server }) =>
  chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url }),
);

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 2, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});
const detailOf = (c, fields = {}) => ({
  ...c, java_version: '21.0.12.1', fast_java: false, java_path: '/java', dir: c.path, graphics_preset: null,
  fps_results: [], mods_backups: [], ...fields,
});

const alpha = card('alpha', 'Alpha');

async function openPage(tab, script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha], get_instance: detailOf(alpha), ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  await opened.page.getByRole('link', { name: 'Open Alpha' }).click();
  await opened.page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
  if (tab) await opened.page.getByRole('tab', { name: tab }).click();
  return opened;
}

const openSheet = async (page, pageName) => {
  await page.getByRole('button', { name: 'Instance settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Alpha settings' });
  await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: pageName }).click();
  return dialog;
};

describe('the instance page in the shell', () => {
  it('drops a get_instance reply that an answer to a newer request overtook', async () => {
    const { page, problems } = await openPage(null, { hold: ['get_instance'] });
    await shell.waitFor(page, 'get_instance', 1);
    await shell.emit(page, 'fps-result', { id: 'alpha', result: {} });
    await shell.waitFor(page, 'get_instance', 2);
    await shell.releaseNewest(page, 'get_instance', { value: detailOf(alpha, { memory_mb: 6144 }) });
    await shell.release(page, 'get_instance', { value: detailOf(alpha, { memory_mb: 2048 }) });
    await page.evaluate(() => window.__shell.unhold('get_instance'));
    await shell.reply(page, 'get_instance', detailOf(alpha, { memory_mb: 6144 }));
    const dialog = await openSheet(page, 'Java and memory');
    await dialog.getByText('6 GB').waitFor();
    await shell.settle(page);
    assert.equal(await dialog.getByText('2 GB').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps a half-typed name and a held memory slider through a new detail, and follows a changed memory', async () => {
    const { page, problems } = await openPage(null);
    const dialog = await openSheet(page, 'General');
    const name = dialog.getByRole('textbox', { name: 'Name' });
    await name.click();
    await name.press('End');
    await name.pressSequentially(' Two');
    // A detail that differs only elsewhere, as after a task or an FPS result.
    await shell.reply(page, 'get_instance', detailOf(alpha, { corvanel_client: false }));
    await shell.emit(page, 'fps-result', { id: 'alpha', result: {} });
    await dialog.getByRole('switch', { name: 'Corvanel Client' }).and(page.locator('[aria-checked="false"]')).waitFor();
    assert.equal(await name.inputValue(), 'Alpha Two');

    await dialog.getByRole('navigation', { name: 'Settings pages' }).getByRole('button', { name: 'Java and memory' }).click();
    const slider = dialog.getByRole('slider', { name: 'Memory in gigabytes' });
    // Moved and still held: input events without the change of a release.
    await slider.evaluate((el) => {
      el.value = '8';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await dialog.getByText('8 GB').waitFor();
    await shell.reply(page, 'get_instance', detailOf(alpha, { corvanel_client: false, java_version: '21.0.13' }));
    await shell.emit(page, 'fps-result', { id: 'alpha', result: {} });
    await dialog.getByText('Java 21.0.13').waitFor();
    assert.equal(await slider.inputValue(), '8');
    await shell.reply(page, 'get_instance', detailOf(alpha, { corvanel_client: false, java_version: '21.0.13', memory_mb: 12288 }));
    await shell.emit(page, 'fps-result', { id: 'alpha', result: {} });
    await dialog.getByText('12 GB').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('says the deleted instance goes to the Trash', async () => {
    const { page, problems } = await openPage(null);
    const dialog = await openSheet(page, 'General');
    await dialog.getByText('Moves the instance folder to the Trash: worlds, screenshots, mods and settings.', { exact: false }).waitFor();
    await dialog.getByRole('button', { name: 'Delete instance' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete Alpha?' });
    await confirm.getByText('The instance folder goes to the Trash with its worlds, screenshots, mods and settings.', { exact: false }).waitFor();
    assert.equal(await page.getByText('Recycle Bin', { exact: false }).count(), 0);
    await confirm.getByRole('button', { name: 'Keep it' }).click();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('waits for the loader and repair tasks and words their ends', async () => {
    const versions = ['0.20.1', '0.20.0', '0.19.5'].map((version, i) => ({ version, stable: i === 0 }));
    const { page, problems } = await openPage(null, {
      replies: { fabric_versions: versions, set_fabric_loader: 'task-l', repair_instance: 'task-r' },
    });
    const dialog = await openSheet(page, 'Installation');
    await dialog.getByRole('combobox', { name: 'Fabric Loader version' }).selectOption('0.20.1');
    await dialog.getByRole('button', { name: 'Update' }).click();
    await dialog.getByRole('button', { name: 'Switching…' }).waitFor();
    await shell.emit(page, 'task-done', { id: 'task-l', label: 'Fabric', ok: true, result: null });
    await dialog.getByRole('status').getByText('Now on Fabric Loader 0.20.1.').waitFor();
    assert.deepEqual(await shell.argsOf(page, 'set_fabric_loader'), [{ id: 'alpha', version: '0.20.1' }]);

    const cases = [
      [{ ok: false }, 'alert', 'Repair stopped.'],
      [{ ok: false, error: 'download failed: 404' }, 'alert', 'download failed: 404'],
      [{ ok: true, result: { files: 2, broken_mods: ['x.jar'] } }, 'status',
        'Game files checked and fixed. These mods are damaged and need to be installed again: x.jar.'],
    ];
    for (const [end, role, text] of cases) {
      await dialog.getByRole('button', { name: 'Repair', exact: true }).click();
      await dialog.getByRole('button', { name: 'Repairing…' }).waitFor();
      await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repair', ...end });
      await dialog.getByRole(role).getByText(text, { exact: true }).waitFor();
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('offers Repair when the details cannot be read, and opens the settings once Repair installed them', async () => {
    const missing = 'no instance.json in /data/instances/alpha; install it first: No such file or directory';
    const { page, problems } = await openPage(null, {
      failures: { get_instance: missing },
      replies: { repair_instance: 'task-r' },
    });
    const offer = page.getByRole('alert').filter({ hasText: missing });
    await offer.getByText('Press Repair to install the game files this instance needs; worlds, mods and settings stay.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Instance settings' }).isDisabled(), true);

    // A failed repair says so and keeps the way out.
    await offer.getByRole('button', { name: 'Repair', exact: true }).click();
    await offer.getByRole('button', { name: 'Repairing…' }).waitFor();
    await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repair', ok: false, error: 'download failed: 404' });
    await offer.getByText('download failed: 404', { exact: true }).waitFor();

    await offer.getByRole('button', { name: 'Repair', exact: true }).click();
    await shell.reply(page, 'get_instance', detailOf(alpha));
    await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repair', ok: true, result: { files: 3, broken_mods: [] } });
    await page.getByRole('button', { name: 'Instance settings' }).and(page.locator(':enabled')).waitFor();
    assert.equal(await page.getByText(missing).count(), 0);
    assert.deepEqual(await shell.argsOf(page, 'repair_instance'), [{ id: 'alpha' }, { id: 'alpha' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('turns a refused FPS test into an exited run with its text', async () => {
    const { page, problems } = await openPage('Performance', {
      failures: { run_fps_bench: 'Alpha is already starting' },
    });
    await page.getByRole('button', { name: 'Run FPS test' }).click();
    await page.getByRole('alert').getByText('Alpha is already starting').waitFor();
    // No game runs: Play is back and nothing says the game is starting.
    await page.getByRole('button', { name: 'Play', exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Run FPS test' }).isDisabled(), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('copies from the source it compared, and shows its table only while that source is chosen', async () => {
    const sources = [
      { label: 'Beta', launcher: 'Instance', path: '/data/instances/beta/options.txt' },
      { label: 'Lunar', launcher: 'Lunar', path: '/home/p/.lunarclient/options.txt' },
    ];
    const comparison = {
      rows: [{ key: 'renderDistance', label: 'Render distance', ours: '12', theirs: '8', status: 'different' }],
      notes: [],
    };
    const { page, problems } = await openPage('Performance', {
      replies: { settings_sources: sources, compare_settings: comparison, copy_settings: { applied: ['renderDistance'], skipped: [] } },
    });
    const pick = page.getByRole('combobox', { name: 'Compare with' });
    await pick.locator('option', { hasText: 'Lunar' }).waitFor({ state: 'attached' });
    await pick.selectOption('/data/instances/beta/options.txt');
    await page.getByRole('button', { name: 'Compare', exact: true }).click();
    const copy = page.getByRole('button', { name: 'Copy 1 selected to this instance' });
    await copy.waitFor();
    await pick.selectOption('/home/p/.lunarclient/options.txt');
    await copy.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('checkbox', { name: 'Copy Render distance' }).count(), 0);
    await pick.selectOption('/data/instances/beta/options.txt');
    await copy.click();
    await page.getByText('Copied 1 setting.').waitFor();
    assert.deepEqual(await shell.argsOf(page, 'copy_settings'), [
      { id: 'alpha', path: '/data/instances/beta/options.txt', keys: ['renderDistance'] },
    ]);
    assert.deepEqual((await shell.argsOf(page, 'compare_settings')).map((sent) => sent.path), [
      '/data/instances/beta/options.txt', '/data/instances/beta/options.txt',
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the fetched log, then the live lines, follows them and copies all of them', async () => {
    const { page, problems } = await openPage('Logs', { replies: { game_log: ['old 1', 'old 2', '[main/WARN]: old 3'] } });
    const log = page.getByRole('log', { name: 'Game log' });
    await page.getByText('3 lines', { exact: true }).waitFor();
    assert.equal(await log.locator('.warn').innerText(), '[main/WARN]: old 3');

    await shell.emit(page, 'game-state', { id: 'alpha', state: 'starting', code: null, error: null });
    await shell.emit(page, 'game-log', { id: 'alpha', lines: ['new 1'] });
    await page.getByText('1 lines', { exact: true }).waitFor();
    assert.deepEqual(await log.locator('.block > div').allInnerTexts(), ['new 1']);

    const lines = Array.from({ length: 4999 }, (_, i) => 'line ' + (i + 2));
    await shell.emit(page, 'game-log', { id: 'alpha', lines });
    await page.getByText('5000 lines, last 2000 shown', { exact: true }).waitFor();
    assert.equal(await log.locator('.block > div').first().innerText(), 'line 3001');
    const atBottom = () => log.evaluate((el) => Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop) < 2);
    assert.equal(await atBottom(), true);

    await page.getByRole('button', { name: 'Follow' }).click();
    await log.evaluate((el) => (el.scrollTop = 0));
    await shell.emit(page, 'game-log', { id: 'alpha', lines: ['after'] });
    await log.locator('.block > div', { hasText: /^after$/ }).waitFor();
    assert.equal(await log.evaluate((el) => el.scrollTop), 0);

    await page.getByRole('button', { name: 'Copy' }).click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
    assert.equal(copied.length, 5000);
    assert.deepEqual([copied[0], copied.at(-1)], ['line 2', 'after']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Jump in in the shell', () => {
  it('pings a shared address once and shows a refused play_into', async () => {
    const entry = (instance_id, name) => ({ instance_id, instance_name: name, name: '§aShared', ip: 'shared.test', icon: null, last_ms: 5 });
    const opened = await openWithShell(env.chrome.context, env.server.url, {
      replies: {
        list_instances: [alpha, card('beta', 'Beta')],
        jump_in: { servers: [entry('alpha', 'Alpha'), entry('beta', 'Beta')], worlds: [] },
        ping_server: { online: true, players: 5, max_players: 20, motd: 'Hi <b>there</b>', version: '', latency_ms: 3, favicon: 'https://evil.test/x.png' },
      },
      failures: { play_into: 'Beta is already running' },
    });
    const jump = opened.page.getByRole('region', { name: 'Jump in' });
    await jump.getByText('5 online').first().waitFor();
    assert.equal(await jump.getByText('5 online').count(), 2);
    assert.deepEqual(await shell.argsOf(opened.page, 'ping_server'), [{ ip: 'shared.test' }]);
    assert.equal(await jump.getByText('Hi <b>there</b>').count(), 2);
    assert.equal(await jump.locator('img').count(), 0);

    await jump.getByRole('button', { name: 'Play' }).last().click();
    await jump.getByRole('alert').getByText('Beta is already running').waitFor();
    assert.deepEqual(await shell.argsOf(opened.page, 'play_into'), [{ id: 'beta', server: 'shared.test', world: null }]);
    assert.ok(!(await shell.commands(opened.page)).includes('check_mods'));
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  });
});
