import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell, shellDefaults } from './fake-shell.js';
import { guarded, stopClock, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser(({ chrome, server }) =>
  chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url }),
);

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 2, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});

const alpha = card('alpha', 'Alpha', { icon_path: '/data/instances/alpha/icon.png' });
const beta = card('beta', 'Beta');

async function openLibrary(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha, beta], ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
}

const cardOf = (page, name) => page.locator('article.card').filter({ has: page.getByRole('heading', { name }) });

async function menuAction(page, name, label, sub = null) {
  await cardOf(page, name).locator('.body').click({ button: 'right' });
  const menu = page.getByRole('menu').first();
  if (sub) {
    await menu.getByRole('menuitem', { name: label }).hover();
    await page.getByRole('menu').nth(1).getByRole('menuitem', { name: sub }).click();
  } else {
    await menu.getByRole('menuitem', { name: label }).click();
  }
  await page.getByRole('menu').first().waitFor({ state: 'detached' });
}

const countOf = async (page, cmd) => (await shell.commands(page)).filter((c) => c === cmd).length;

describe('card commands in the shell', () => {
  it('sends each menu action with its arguments and reloads after changes', async () => {
    const { page, problems } = await openLibrary({
      replies: { duplicate_instance: 'alpha-copy', get_instance: { ...alpha, dir: '/data/instances/alpha' }, 'plugin:dialog|open': '/pics/me.png' },
    });
    const cases = [
      ['Add to favorites', null, 'set_favorite', { id: 'alpha', favorite: true }],
      ['Open folder', null, 'open_folder', { id: 'alpha', sub: null }],
      ['Export…', null, 'get_instance', { id: 'alpha' }],
      ['Edit icon', 'Choose photo…', 'set_instance_icon', { id: 'alpha', path: '/pics/me.png' }],
      ['Edit icon', 'Use mod icons', 'set_instance_icon', { id: 'alpha', path: null }],
    ];
    for (const [label, sub, cmd, args] of cases) {
      const before = await countOf(page, cmd);
      await menuAction(page, 'Alpha', label, sub);
      await shell.waitFor(page, cmd, before + 1);
      assert.deepEqual((await shell.argsOf(page, cmd)).at(-1), args, label);
      if (label === 'Export…') {
        const exporting = page.getByRole('dialog', { name: 'Export Alpha' });
        await exporting.getByRole('button', { name: 'Cancel' }).click();
        await exporting.waitFor({ state: 'detached' });
      }
    }
    assert.deepEqual(await shell.argsOf(page, 'plugin:dialog|open'), [
      { options: { multiple: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }] } },
    ]);

    const alphaCard = cardOf(page, 'Alpha');
    await menuAction(page, 'Alpha', 'Duplicate instance');
    await alphaCard.getByText('Copied as “Alpha copy”').waitFor();
    assert.deepEqual(await shell.argsOf(page, 'duplicate_instance'), [{ id: 'alpha' }]);

    await menuAction(page, 'Alpha', 'Copy path');
    await alphaCard.getByText('Folder path copied').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '/data/instances/alpha');

    // A photo dialog closed without a choice sends nothing.
    await shell.reply(page, 'plugin:dialog|open', null);
    const icons = await countOf(page, 'set_instance_icon');
    const dialogs = await countOf(page, 'plugin:dialog|open');
    await menuAction(page, 'Alpha', 'Edit icon', 'Choose photo…');
    await shell.waitFor(page, 'plugin:dialog|open', dialogs + 1);
    await shell.settle(page);
    assert.equal(await countOf(page, 'set_instance_icon'), icons);

    // The menu is gone before the confirmation opens.
    await menuAction(page, 'Beta', 'Delete');
    const confirm = page.getByRole('dialog', { name: 'Delete Beta?' });
    await confirm.getByText('The instance folder goes to the Trash with its worlds, screenshots, mods and settings.', { exact: false }).waitFor();
    await confirm.getByRole('button', { name: 'Keep it' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.equal(await countOf(page, 'delete_instance'), 0);
    await menuAction(page, 'Beta', 'Delete');
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await shell.waitFor(page, 'delete_instance');
    assert.deepEqual(await shell.argsOf(page, 'delete_instance'), [{ id: 'beta' }]);

    await cardOf(page, 'Beta').getByRole('button', { name: 'FPS' }).click();
    await shell.waitFor(page, 'update_instance');
    assert.deepEqual(await shell.argsOf(page, 'update_instance'), [{ id: 'beta', patch: { fps_boost: true } }]);

    await menuAction(page, 'Beta', 'Add content');
    await page.getByRole('heading', { name: 'Browse' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows failures as the note for 2600 ms, a newer note restarting the time', async (t) => {
    const { page, problems } = await openLibrary({
      failures: {
        duplicate_instance: 'Close the game before duplicating it.',
        set_favorite: 'write /data/instances/alpha/corvanel.json: disk full',
        update_instance: 'Unknown window mode.',
      },
    });
    await stopClock(t, page);
    const alphaCard = cardOf(page, 'Alpha');
    await menuAction(page, 'Alpha', 'Duplicate instance');
    await alphaCard.getByText('Close the game before duplicating it.').waitFor();
    await page.clock.runFor(1500);
    await menuAction(page, 'Alpha', 'Add to favorites');
    const second = alphaCard.getByText('write /data/instances/alpha/corvanel.json: disk full');
    await second.waitFor();
    await page.clock.runFor(2599);
    assert.equal(await second.count(), 1, 'the newer note keeps its own 2600 ms');
    await page.clock.runFor(1);
    await second.waitFor({ state: 'detached' });
    await alphaCard.getByText('Never played').waitFor();

    // A refused FPS switch shows nothing and reloads the list.
    const listings = await countOf(page, 'list_instances');
    await alphaCard.getByRole('button', { name: 'FPS' }).click();
    await shell.waitFor(page, 'list_instances', listings + 1);
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.equal(await alphaCard.locator('.when.note').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('drops and the New instance dialog in the shell', () => {
  const modrinthPack = { launcher: 'Modrinth pack', name: 'Cozy Builders', minecraft: '1.21.4', path: '/p/a.mrpack' };

  it('imports only the first dropped path, and refuses a mod file', async () => {
    const { page, problems } = await openLibrary({ replies: { inspect_file: modrinthPack, create_instance: 'task-3' } });
    await shell.emit(page, 'drag-enter', { paths: ['/p/a.mrpack'], position: { x: 5, y: 5 } });
    await page.getByText('Drop to import: a modpack (.mrpack)', { exact: false }).waitFor();
    await shell.emit(page, 'drag-leave', {});
    await page.getByText('Drop to import', { exact: false }).waitFor({ state: 'detached' });
    await shell.drag(page, ['/p/a.mrpack', '/p/b.zip', '/p/c']);
    await shell.waitFor(page, 'create_instance');
    assert.deepEqual(await shell.argsOf(page, 'inspect_file'), [{ path: '/p/a.mrpack' }]);
    assert.equal(await countOf(page, 'inspect_import'), 0);
    assert.deepEqual(await shell.argsOf(page, 'create_instance'), [
      { req: { name: 'Cozy Builders', minecraft: '1.21.4', preset: 'mrpack', path: '/p/a.mrpack' } },
    ]);
    assert.equal(await page.getByText('Drop to import', { exact: false }).count(), 0);

    await shell.drag(page, ['/mods/sodium.JAR']);
    await page.getByRole('alert').filter({ hasText: 'Mods go into an instance: open it and drop them on its Content tab.' }).waitFor();
    assert.equal(await countOf(page, 'inspect_file'), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('the terms gate holds Ctrl+N and a dropped pack until it is accepted', async () => {
    const { page, problems } = await openLibrary({
      replies: { get_settings: { ...shellDefaults.get_settings, accepted_terms: '' }, inspect_file: modrinthPack, create_instance: 'task-3' },
    });
    const gate = page.getByRole('dialog', { name: 'Before you start' });
    await gate.waitFor();
    await shell.emit(page, 'drag-enter', { paths: ['/p/a.mrpack'], position: { x: 5, y: 5 } });
    await shell.drag(page, ['/p/a.mrpack']);
    // The drop's handler asks inspect_file as it runs, so none asked means none acted.
    assert.equal(await countOf(page, 'inspect_file'), 0);
    assert.equal(await page.getByText('Drop to import', { exact: false }).count(), 0);
    await page.keyboard.press('Control+n');

    await gate.getByRole('button', { name: 'Accept and continue' }).click();
    await gate.waitFor({ state: 'detached' });
    // The Library leaves drops to an open New instance dialog, so this import also
    // shows that the held Ctrl+N opened nothing.
    await shell.drag(page, ['/p/a.mrpack']);
    await shell.waitFor(page, 'create_instance');
    assert.deepEqual(await shell.argsOf(page, 'inspect_file'), [{ path: '/p/a.mrpack' }]);
    assert.equal(await page.getByRole('dialog', { name: 'New instance' }).count(), 0);
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('takes a drop on its file view once, and refuses other files there', async () => {
    const { page, problems } = await openLibrary({ replies: { inspect_file: modrinthPack, create_instance: 'task-3' } });
    await page.getByRole('button', { name: 'New instance' }).click();
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Import from file/ }).click();
    const fileView = page.getByRole('dialog', { name: 'Import from file' });
    await fileView.getByText('Drop a pack file here').waitFor();
    await page.waitForFunction(() => window.__shell.listeners('drag-drop') === 2);
    await shell.drag(page, ['/p/world.7z']);
    await fileView.getByRole('alert').filter({ hasText: 'Choose a .lcpack, .mrpack, .zip or .corvanelpack file.' }).waitFor();
    assert.equal(await countOf(page, 'inspect_file'), 0);

    await shell.drag(page, ['/p/PACK.MRPACK', '/p/other.zip']);
    await shell.waitFor(page, 'create_instance');
    await fileView.waitFor({ state: 'detached' });
    await shell.settle(page);
    assert.deepEqual(await shell.argsOf(page, 'inspect_file'), [{ path: '/p/PACK.MRPACK' }]);
    assert.equal(await countOf(page, 'create_instance'), 1);
    assert.equal((await shell.argsOf(page, 'create_instance'))[0].req.minecraft, '1.21.4');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('creates an instance with the request as typed', async () => {
    const { page, problems } = await openLibrary({
      replies: { minecraft_versions: [{ id: '1.21.11', release_time: '' }, { id: '1.21.4', release_time: '' }], create_instance: 'task-9' },
      failures: { create_instance: 'Give the instance a name.' },
    });
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Create/ }).click();
    const create = page.getByRole('dialog', { name: 'Create an instance' });
    await create.getByRole('combobox').selectOption('1.21.4');
    await create.getByRole('radio', { name: /Blank/ }).click();
    await create.getByRole('button', { name: 'Create instance' }).click();
    await create.getByRole('alert').filter({ hasText: 'Give the instance a name.' }).waitFor();
    assert.equal(await create.getByRole('button', { name: 'Create instance' }).isEnabled(), true);

    await shell.reply(page, 'create_instance', 'task-9');
    await create.getByRole('textbox').fill('  Sky  ');
    await create.getByRole('button', { name: 'Create instance' }).click();
    await create.waitFor({ state: 'detached' });
    assert.deepEqual((await shell.argsOf(page, 'create_instance')).at(-1), {
      req: { name: '  Sky  ', minecraft: '1.21.4', preset: 'blank', path: null },
    });
    assert.equal(await countOf(page, 'minecraft_versions'), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the newest listed release when the list lacks the kept version, and creates with it', async () => {
    const { page, problems } = await openLibrary({
      replies: { minecraft_versions: [{ id: '26.2', release_time: '' }, { id: '26.1', release_time: '' }], create_instance: 'task-9' },
    });
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Create/ }).click();
    const create = page.getByRole('dialog', { name: 'Create an instance' });
    await guarded(
      'the newest release in the version list',
      create.getByRole('combobox').evaluate((select) =>
        new Promise((resolve) => {
          const shown = () => select.value === '26.2' && resolve();
          shown();
          new MutationObserver(shown).observe(select, { childList: true, subtree: true });
        }),
      ),
    );
    assert.equal(await create.getByRole('textbox').inputValue(), 'Optimized 26.2');
    await create.getByRole('button', { name: 'Create instance' }).click();
    await create.waitFor({ state: 'detached' });
    assert.deepEqual((await shell.argsOf(page, 'create_instance')).at(-1), {
      req: { name: 'Optimized 26.2', minecraft: '26.2', preset: 'optimized', path: null },
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  const hit = (id, title) => ({
    project_id: id, slug: id, title, description: 'A pack.', icon_url: null, downloads: 8_350_000, author: 'orrin',
    categories: [], project_type: 'modpack', date_modified: '',
  });

  it('searches once per pause, keeps only the newest answer, and re-enables Install after a refusal', async (t) => {
    const { page, problems } = await openLibrary({
      replies: { search_modpacks: { hits: [hit('p0', 'First Pack')], offset: 0, limit: 20, total_hits: 1 } },
      failures: { install_modpack: 'This modpack has no Fabric build' },
    });
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Install modpack/ }).click();
    const view = page.getByRole('dialog', { name: 'Install a modpack' });
    await view.getByText('First Pack').waitFor();
    await view.getByText('8.4M downloads · by orrin').waitFor();
    assert.deepEqual(await shell.argsOf(page, 'search_modpacks'), [{ query: '', offset: 0 }]);

    // Keys 40 ms apart, each starting the 300 ms wait again: one search, 300 ms after the last.
    await stopClock(t, page);
    const box = view.getByRole('searchbox');
    for (const key of 'irons') {
      await box.press(key);
      await page.clock.runFor(40);
    }
    await page.clock.runFor(259);
    assert.equal(await countOf(page, 'search_modpacks'), 1);
    await page.clock.runFor(1);
    await shell.waitFor(page, 'search_modpacks', 2);
    await page.clock.runFor(1000);
    assert.deepEqual(await shell.argsOf(page, 'search_modpacks'), [{ query: '', offset: 0 }, { query: 'irons', offset: 0 }]);
    await page.clock.resume();

    await view.getByRole('button', { name: 'Install' }).click();
    await view.getByRole('alert').filter({ hasText: 'This modpack has no Fabric build' }).waitFor();
    assert.equal(await view.getByRole('button', { name: 'Install' }).isEnabled(), true);
    assert.deepEqual(await shell.argsOf(page, 'install_modpack'), [{ projectId: 'p0', title: 'First Pack' }]);

    // Two searches in flight: the older answer, arriving last, is dropped.
    await page.evaluate(() => window.__shell.hold('search_modpacks'));
    await box.fill('old');
    await page.waitForFunction(() => window.__shell.heldCount('search_modpacks') === 1);
    await box.fill('new');
    await page.waitForFunction(() => window.__shell.heldCount('search_modpacks') === 2);
    const older = { hits: [hit('p1', 'Stale Pack')], offset: 0, limit: 20, total_hits: 1 };
    const newer = { hits: [hit('p2', 'Newest Pack')], offset: 0, limit: 20, total_hits: 1 };
    await shell.releaseNewest(page, 'search_modpacks', { value: newer });
    await view.getByText('Newest Pack').waitFor();
    await shell.release(page, 'search_modpacks', { value: older });
    await shell.settle(page);
    assert.equal(await view.getByText('Stale Pack').count(), 0);

    // Reopened, the dialog starts on its ways but keeps the query and hits.
    await view.getByRole('button', { name: 'Close', exact: true }).last().click();
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Install modpack/ }).click();
    assert.equal(await view.getByRole('searchbox').inputValue(), 'new');
    await view.getByText('Newest Pack').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('mod issues in the shell', () => {
  const issue = (kind, files, message = 'These do not start together.') => ({ kind, message, files });

  it('turns mods off until nothing is left, then plays without a second check', async () => {
    const first = [issue('breaks', ['sodium-fabric-0.5.8+mc1.20.4.jar', 'Iris-1.7.0.JAR']), issue('duplicate', ['ab-1.0.jar'])];
    const { page, problems } = await openLibrary({ replies: { check_mods: first } });
    await cardOf(page, 'Alpha').getByRole('button', { name: 'Play', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Mods that will not start' });
    await dialog.getByText('Alpha has mods that stop or crash the game.', { exact: false }).waitFor();
    assert.deepEqual(await dialog.locator('li strong').allInnerTexts(), ['Crash together', 'Installed twice']);
    assert.deepEqual(await dialog.locator('.files button').allInnerTexts(), ['Turn off sodium fabric', 'Turn off Iris', 'Turn off ab 1.0']);
    assert.equal(await countOf(page, 'launch_instance'), 0);

    await shell.reply(page, 'check_mods', [issue('duplicate', ['ab-1.0.jar'])]);
    await dialog.getByRole('button', { name: 'Turn off Iris' }).click();
    await dialog.locator('li').nth(1).waitFor({ state: 'detached' });
    await shell.reply(page, 'check_mods', []);
    await dialog.getByRole('button', { name: 'Turn off ab 1.0' }).click();
    const fixed = page.getByRole('dialog', { name: 'Fixed' });
    await fixed.getByText("No problems left. You can turn those mods back on in the instance's Content tab.").waitFor();
    assert.deepEqual(await shell.argsOf(page, 'set_content_enabled'), [
      { id: 'alpha', kind: 'mod', file: 'Iris-1.7.0.JAR', enabled: false },
      { id: 'alpha', kind: 'mod', file: 'ab-1.0.jar', enabled: false },
    ]);
    const checks = await countOf(page, 'check_mods');
    await fixed.getByRole('button', { name: 'Play', exact: true }).click();
    await shell.waitFor(page, 'launch_instance');
    assert.equal(await countOf(page, 'check_mods'), checks);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('says "that mod" after one, and keeps the list when turning off fails', async () => {
    const { page, problems } = await openLibrary({
      replies: { check_mods: [issue('minecraft', ['pocket-atlas-5.0.jar'])] },
      failures: { set_content_enabled: 'rename pocket-atlas-5.0.jar: permission denied' },
    });
    await cardOf(page, 'Beta').getByRole('button', { name: 'Play', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Mods that will not start' });
    await dialog.getByRole('button', { name: 'Turn off pocket atlas' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'rename pocket-atlas-5.0.jar: permission denied' }).waitFor();
    assert.equal(await dialog.locator('li').count(), 1);

    await shell.reply(page, 'set_content_enabled', 'pocket-atlas-5.0.jar.disabled');
    await shell.reply(page, 'check_mods', []);
    await dialog.getByRole('button', { name: 'Turn off pocket atlas' }).click();
    await page.getByRole('dialog', { name: 'Fixed' }).getByText('You can turn that mod back on', { exact: false }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await countOf(page, 'launch_instance'), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
