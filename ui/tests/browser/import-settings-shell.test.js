import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { stopClock, textColour, tokenColour, withPreviewBrowser } from './harness.js';
import { bytesOf, gif, png } from './pictures.js';

const env = withPreviewBrowser(({ server, chrome }) =>
  chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url }),
);

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 2, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});
const detailOf = (c) => ({
  ...c, java_version: '21.0.12.1', fast_java: false, java_path: '/java', dir: c.path, graphics_preset: null,
  fps_results: [], mods_backups: [],
});
const alpha = card('alpha', 'Alpha');
const beta = card('beta', 'Beta');

const folderSource = {
  launcher: 'Folder', name: 'Old game', path: '/home/p/old', minecraft: '1.21.11', loader: null, mods: 2,
  resourcepacks: 0, shaderpacks: 0, schematics: 0, worlds: ['W1'], has_options: true, has_servers: false,
  has_config: false, notes: [],
};

async function open(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha, beta], get_instance: detailOf(alpha), ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
}

const rail = (page, label) => page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: label });

describe('import, export, copy settings, screenshots and settings in the shell', () => {
  it('imports a dropped folder: sends the options whole, shows "Import failed." and then the summary', async () => {
    const { page, problems } = await open({ replies: { inspect_import: folderSource, import_instance: 'task-1' } });
    await shell.drag(page, ['/home/p/old']);
    const dialog = page.getByRole('dialog', { name: 'Import' });
    await dialog.getByRole('checkbox', { name: 'W1' }).check();
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await shell.waitFor(page, 'import_instance');
    const [sent] = await shell.argsOf(page, 'import_instance');
    assert.deepEqual(sent, {
      from: '/home/p/old',
      launcher: 'Folder',
      options: {
        name: 'Old game', minecraft: '1.21.11', mods: true, resourcepacks: false, shaderpacks: false, config: false,
        options: true, servers: false, worlds: ['W1'], screenshots: false, schematics: false, memory_mb: 4096,
      },
    });
    await dialog.getByRole('button', { name: 'Importing…' }).waitFor();
    await shell.emit(page, 'task-done', { id: 'task-1', ok: false, error: null, result: null });
    await dialog.getByRole('alert').filter({ hasText: 'Import failed.' }).waitFor();

    await shell.reply(page, 'import_instance', 'task-2');
    await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await shell.waitFor(page, 'import_instance', 2);
    await shell.emit(page, 'task-done', {
      id: 'task-2', ok: true, error: null,
      result: { import: { instance_id: 'alpha', downloaded: [], copied_mods: ['a.jar', 'b.jar'], copied: ['World W1'], skipped: [['c.jar', '<b>not Fabric</b>']], notes: ['Resource packs were left out.'] } },
    });
    const summary = page.getByRole('dialog', { name: 'Import finished' });
    await summary.getByText('copied as they were: a.jar, b.jar.').waitFor();
    await summary.getByText(': <b>not Fabric</b>').waitFor();
    assert.equal(await textColour(summary.getByText('Resource packs were left out.')), await tokenColour(page, '--copper'));
    await summary.getByRole('button', { name: 'Open instance' }).click();
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('sends nothing when the save dialog is cancelled, then exports and reports what went in', async () => {
    const { page, problems } = await open({ replies: { 'plugin:dialog|save': null, list_files: [{ name: 'World', is_dir: true, size: 4_200_000, modified_ms: 1 }] } });
    await page.locator('article.card').first().locator('.body').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Export…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Export Alpha' });
    await dialog.getByRole('checkbox', { name: /World/ }).waitFor();
    await dialog.getByRole('radio', { name: /Modrinth modpack/ }).click();
    await dialog.getByRole('button', { name: 'Choose where to save' }).click();
    await shell.waitFor(page, 'plugin:dialog|save');
    const [save] = await shell.argsOf(page, 'plugin:dialog|save');
    assert.equal(save.options.defaultPath, 'Alpha.mrpack');
    await dialog.getByRole('button', { name: 'Choose where to save' }).waitFor();
    assert.equal((await shell.commands(page)).includes('export_instance'), false);

    await shell.reply(page, 'plugin:dialog|save', '/out/Alpha.mrpack');
    await shell.reply(page, 'export_instance', 'task-9');
    await dialog.getByRole('checkbox', { name: /World/ }).check();
    await dialog.getByRole('button', { name: 'Choose where to save' }).click();
    await shell.waitFor(page, 'export_instance');
    const [sent] = await shell.argsOf(page, 'export_instance');
    assert.equal(sent.path, '/out/Alpha.mrpack');
    assert.deepEqual([sent.options.format, sent.options.worlds, sent.options.version], ['mrpack', ['World'], '1.0.0']);
    await shell.emit(page, 'task-done', {
      id: 'task-9', ok: true, error: null,
      result: { export: { path: '/out/Alpha.mrpack', bytes: 4_200_000, linked: 1, bundled: 2, bundled_mods: ['Private Mod'] } },
    });
    await dialog.getByText('Saved 4.2 MB').waitFor();
    await dialog.getByText('1 file linked to Modrinth (downloaded fresh on import), 2 files stored inside.').waitFor();
    const warning = dialog.getByText('allowed to give them to: Private Mod.', { exact: false });
    assert.equal(await textColour(warning), await tokenColour(page, '--copper'));
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('copies the chosen parts in the order they were ticked', async () => {
    const { page, problems } = await open({ replies: { transfer_settings: { copied: [], missing: ['Server list'], backup: null } } });
    await page.getByRole('link', { name: 'Open Alpha' }).click();
    await page.getByRole('button', { name: 'Instance settings' }).click();
    const sheet = page.getByRole('dialog', { name: 'Alpha settings' });
    const panel = sheet.getByRole('region', { name: 'Copy settings from another instance' });
    assert.equal(await panel.getByLabel('Copy from').inputValue(), 'beta');
    await panel.getByRole('checkbox', { name: /Server list/ }).check();
    await panel.getByRole('button', { name: 'Copy' }).click();
    await panel.getByText('Nothing was copied. Not in the other folder: Server list.').waitFor();
    assert.deepEqual(await shell.argsOf(page, 'transfer_settings'), [
      { id: 'alpha', fromId: 'beta', fromPath: null, parts: ['keys', 'config', 'corvanel', 'servers'] },
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('arms only the last sign-out pressed, and signs out on its second press', async (t) => {
    const accounts = [
      { uuid: 'ua', name: 'Anna', skin_url: null, active: true },
      { uuid: 'ub', name: 'Bert', skin_url: null, active: false },
    ];
    const { page, problems } = await open({ replies: { list_accounts: accounts } });
    // An armed button disarms after a while: the clock stands still while the test presses.
    await stopClock(t, page);
    await rail(page, 'Settings').click();
    await page.getByRole('button', { name: 'Sign out Anna' }).click();
    await page.getByRole('button', { name: 'Sign out?' }).waitFor();
    await page.getByRole('button', { name: 'Sign out Bert' }).click();
    assert.equal(await page.getByRole('button', { name: 'Sign out?' }).count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Sign out Anna' }).getAttribute('title'), 'Sign out');
    await page.getByRole('button', { name: 'Sign out?' }).click();
    await shell.waitFor(page, 'remove_account');
    assert.deepEqual(await shell.argsOf(page, 'remove_account'), [{ uuid: 'ub' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('clears the check on a channel change, and shows the test server the back end kept', async () => {
    const { page, problems } = await open({ replies: { check_update: { current: '1.0.5', version: null, notes: null, channel: null } } });
    await rail(page, 'Settings').click();
    await page.getByRole('button', { name: 'Check now' }).click();
    await page.getByText('Up to date').waitFor();
    await page.getByRole('radio', { name: 'Beta' }).click();
    await page.getByText('Up to date').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Show earlier versions' }).waitFor();
    await shell.waitFor(page, 'set_settings');
    assert.equal((await shell.argsOf(page, 'set_settings'))[0].settings.update_channel, 'beta');

    const stored = (await shell.argsOf(page, 'set_settings'))[0].settings;
    await shell.reply(page, 'get_settings', { ...stored, update_repo: 'https://kept.example' });
    const field = page.getByLabel('Test server');
    await field.fill('  https://mine.example  ');
    await field.press('Tab');
    await shell.waitFor(page, 'set_settings', 2);
    assert.equal((await shell.argsOf(page, 'set_settings'))[1].settings.update_repo, 'https://mine.example');
    await page.waitForFunction(() => document.querySelector('input[placeholder^="Empty"]').value === 'https://kept.example');
    const order = (await shell.commands(page)).filter((c) => c === 'set_settings' || c === 'get_settings');
    assert.deepEqual(order.slice(-2), ['set_settings', 'get_settings']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('copies a PNG screenshot as its own bytes, and another picture as a PNG drawn from it', async () => {
    const shot = (file) => ({
      instance_id: 'alpha', instance_name: 'Alpha', file, path: `/data/instances/alpha/screenshots/${file}`,
      modified_ms: 1_900_000_000_000, size: 1000,
    });
    // Stored without compression: a picture encoded again would not have these bytes.
    const pngBytes = bytesOf(png(32, 18, (x) => [x * 8, 40, 200, 255]));
    const pictures = {
      '/data/instances/alpha/screenshots/a.png': { contentType: 'image/png', body: pngBytes },
      '/data/instances/alpha/screenshots/b.gif': { contentType: 'image/gif', body: bytesOf(gif(1, 3, 64, 32)) },
    };
    const { page, problems } = await open({ replies: { list_screenshots: [shot('a.png'), shot('b.gif')] } });
    await page.route(
      (url) => url.pathname === '/asset',
      (route) => route.fulfill({ status: 200, ...pictures[new URL(route.request().url()).searchParams.get('path')] }),
    );
    // What the page hands the clipboard, as bytes.
    await page.evaluate(() => {
      const write = navigator.clipboard.write.bind(navigator.clipboard);
      window.__copied = [];
      navigator.clipboard.write = (items) => {
        window.__copied.push(items[0].getType('image/png').then(async (blob) => [...new Uint8Array(await blob.arrayBuffer())]));
        return write(items);
      };
    });
    const copied = async (n) => Buffer.from(await page.evaluate((i) => window.__copied[i], n));

    await rail(page, 'Shots').click();
    const copy = (file) => page.locator('figure', { has: page.getByRole('button', { name: 'Open ' + file }) })
      .getByRole('button', { name: 'Copy image' });
    await copy('a.png').click();
    await page.getByRole('status').filter({ hasText: 'Copied to the clipboard' }).waitFor();
    assert.ok((await copied(0)).equals(pngBytes), 'the PNG goes as its own bytes');

    await copy('b.gif').click();
    await page.waitForFunction(() => window.__copied.length === 2);
    const drawn = await copied(1);
    assert.equal(drawn.subarray(1, 4).toString('latin1'), 'PNG');
    assert.deepEqual([drawn.readUInt32BE(16), drawn.readUInt32BE(20)], [64, 32]);
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    await page.close();
  });

  it('keeps 2,000 screenshots under 100 figures on the page while scrolling to the end', async () => {
    const shots = Array.from({ length: 2000 }, (_, i) => ({
      instance_id: 'alpha', instance_name: 'Alpha', file: `shot-${i}.png`, path: `/data/instances/alpha/screenshots/shot-${i}.png`,
      modified_ms: 2_000_000_000_000 - i * 1000, size: 1000,
    }));
    const { page, problems } = await open({ replies: { list_screenshots: shots } });
    await rail(page, 'Shots').click();
    await page.getByRole('button', { name: 'Open shot-0.png' }).waitFor();
    assert.ok((await page.locator('figure').count()) < 100);
    await page.locator('.scroller').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByRole('button', { name: 'Open shot-1999.png' }).waitFor();
    assert.ok((await page.locator('figure').count()) < 100);
    assert.equal(await page.getByRole('button', { name: 'Open shot-0.png' }).count(), 0);
    // The pictures fail to load here; that is the page's server, not the grid.
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    await page.close();
  });
});

describe('feedback in view of its control', () => {
  const playing = {
    app: 'Tunewell', title: 'Long Song', artist: 'Someone', album: 'Album', playing: true, position_ms: 1000,
    duration_ms: 200_000, can_seek: true, can_next: true, can_previous: true,
  };
  const inside = (box, viewport) => box.y >= 0 && box.y + box.height <= viewport.height;
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  it('shows a failed "Check now" beside the button, in the window and clear of the dock', async () => {
    const { page, problems } = await open({
      replies: { media_now: playing },
      failures: { check_update: 'could not reach the update service: HTTP 503' },
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await rail(page, 'Settings').click();
    const dock = page.getByRole('region', { name: 'Playing in Tunewell' });
    await dock.waitFor();
    const button = page.getByRole('button', { name: 'Check now' });
    await button.scrollIntoViewIfNeeded();
    await button.click();
    const line = page.getByRole('alert').filter({ hasText: 'could not reach the update service: HTTP 503' });
    await line.waitFor();
    // Brought into view after it appeared.
    await page.waitForFunction(
      (el) => { const r = el.getBoundingClientRect(); return r.bottom <= innerHeight && r.top >= 0; },
      await line.elementHandle(),
    );
    const viewport = page.viewportSize();
    const [lineBox, buttonBox, dockBox] = [await line.boundingBox(), await button.boundingBox(), await dock.boundingBox()];
    assert.ok(inside(lineBox, viewport), 'the line is outside the window');
    assert.equal(overlaps(lineBox, dockBox), false, 'the dock covers the line');
    assert.ok(Math.abs(lineBox.y - buttonBox.y) < 200, `the line is ${Math.round(lineBox.y - buttonBox.y)} px from the button`);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('keyboard focus', () => {
  const focused = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body ? 'body' : (el.getAttribute('aria-label') ?? el.textContent.trim());
    });
  const waitFocus = (page, label) =>
    page.waitForFunction((l) => {
      const el = document.activeElement;
      return el && el !== document.body && (el.getAttribute('aria-label') ?? el.textContent.trim()) === l;
    }, label);

  it('gives focus back to what opened the card menu and the account menu when Escape closes them', async () => {
    const { page, problems } = await open();
    const cover = page.getByRole('link', { name: 'Open Alpha' });
    await cover.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menu').getByRole('menuitem').first().waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await waitFocus(page, 'Open Alpha');

    // Opened by the pointer, the menu hands focus to the card it belongs to.
    await page.getByRole('button', { name: 'Switch account' }).focus();
    await page.locator('article.card').first().locator('.body').click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.notEqual(await focused(page), 'body');

    await page.getByRole('button', { name: 'Switch account' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menu', { name: 'Accounts' }).waitFor();
    assert.notEqual(await focused(page), 'Switch account');
    await page.keyboard.press('Escape');
    await page.getByRole('menu', { name: 'Accounts' }).waitFor({ state: 'detached' });
    await waitFocus(page, 'Switch account');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('moves focus into an instance page and the screenshot viewer, and tabs move with the arrow keys', async () => {
    const shots = ['a.png', 'b.png'].map((file) => ({
      instance_id: 'alpha', instance_name: 'Alpha', file, path: `/data/instances/alpha/screenshots/${file}`,
      modified_ms: 2_000_000_000_000, size: 1000,
    }));
    const { page, problems } = await open({ replies: { list_screenshots: shots } });
    await page.getByRole('link', { name: 'Open Alpha' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    await waitFocus(page, 'Alpha');

    const tabs = page.getByRole('tablist').first().getByRole('tab');
    assert.deepEqual(await tabs.evaluateAll((list) => list.map((t) => t.tabIndex)), [0, -1, -1, -1]);
    await tabs.first().focus();
    await page.keyboard.press('ArrowRight');
    await page.getByRole('tab', { name: 'Files', selected: true }).waitFor();
    await waitFocus(page, 'Files');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('tab', { name: 'Logs', selected: true }).waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[role="tab"]')].filter((t) => t.tabIndex === 0).map((t) => t.textContent).join() === 'Logs');

    await rail(page, 'Shots').click();
    const opener = page.getByRole('button', { name: 'Open b.png' });
    await opener.focus();
    await page.keyboard.press('Enter');
    const viewer = page.getByRole('dialog', { name: 'b.png' });
    await viewer.waitFor();
    assert.equal(await viewer.evaluate((el) => el.contains(document.activeElement)), true);
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    await waitFocus(page, 'Open b.png');
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    await page.close();
  });
});
