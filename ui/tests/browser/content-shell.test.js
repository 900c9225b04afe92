import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { stopClock, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 2, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});
const alpha = card('alpha', 'Alpha');
const detail = {
  ...alpha, java_version: '21', fast_java: false, java_path: '/java', dir: alpha.path, graphics_preset: null,
  fps_results: [], mods_backups: [],
};
const item = (file, title, fields = {}) => ({
  kind: 'mod', file, enabled: true, size: 1000, sha1: 'a'.repeat(40), title, version: '1.0', icon_url: null,
  project_id: null, frozen: false, ...fields,
});

async function openTab(tab, script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha], get_instance: detail, ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  await opened.page.getByRole('link', { name: 'Open Alpha' }).click();
  await opened.page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
  if (tab !== 'Content') await opened.page.getByRole('tab', { name: tab }).click();
  return opened;
}

const count = async (page, cmd) => (await shell.commands(page)).filter((c) => c === cmd).length;

describe('the Content tab in the shell', () => {
  it('lists again only when identifying found something, and only once', async () => {
    const unknown = [item('a.jar', 'A'), item('b.jar', 'B')];
    for (const [found, listings] of [[1, 2], [0, 1]]) {
      const { page, problems } = await openTab('Content', {
        replies: { list_content: unknown, identify_content: found },
      });
      await page.getByRole('table', { name: 'Installed content' }).getByText('B', { exact: true }).waitFor();
      await shell.waitFor(page, 'identify_content');
      await shell.settle(page);
      assert.equal(await count(page, 'list_content'), listings, `found ${found}`);
      assert.equal(await count(page, 'identify_content'), 1);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  it('renames a file twice for two presses of its switch, without listing again', async () => {
    const { page, problems } = await openTab('Content', {
      replies: { list_content: [item('sodium.jar', 'Sodium', { project_id: 'AANobbMI' })], set_content_enabled: 'sodium.jar.disabled' },
    });
    await page.getByRole('switch', { name: 'Turn off Sodium' }).click();
    await page.getByText('sodium.jar.disabled').waitFor();
    await shell.reply(page, 'set_content_enabled', 'sodium.jar');
    await page.getByRole('switch', { name: 'Turn on Sodium' }).click();
    await page.getByRole('switch', { name: 'Turn off Sodium' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'set_content_enabled'), [
      { id: 'alpha', kind: 'mod', file: 'sodium.jar', enabled: false },
      { id: 'alpha', kind: 'mod', file: 'sodium.jar.disabled', enabled: true },
    ]);
    assert.equal(await count(page, 'list_content'), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('takes the tried files out of the offer when the update task fails', async () => {
    const mods = [item('a.jar', 'A', { project_id: 'pa' }), item('b.jar', 'B', { project_id: 'pb' })];
    const updates = [
      { kind: 'mod', file: 'a.jar', title: 'A', current: '1.0', latest: '2.0' },
      { kind: 'mod', file: 'b.jar', title: 'B', current: '1.0', latest: '3.0' },
    ];
    const { page, problems } = await openTab('Content', {
      replies: { list_content: mods, check_updates: updates, update_all: 'task-u' },
    });
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByRole('button', { name: 'Update to 2.0' }).click();
    await shell.waitFor(page, 'update_all');
    // While the task runs nothing else may start on the same mods.
    assert.equal(await page.getByRole('button', { name: 'Update to 3.0' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Updating…' }).isDisabled(), true);
    await shell.emit(page, 'task-done', { id: 'task-u', label: 'Updating 1 item', ok: false, error: null });
    await page.getByRole('alert').getByText('The update stopped.').waitFor();
    await page.getByRole('button', { name: 'Update all (1)' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Update to 2.0' }).count(), 0);
    assert.deepEqual(await shell.argsOf(page, 'update_all'), [{ id: 'alpha', files: ['a.jar'] }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('checks again after an unfreeze, which made the back end forget its check', async () => {
    const mods = [item('a.jar', 'A', { project_id: 'pa', frozen: true }), item('b.jar', 'B', { project_id: 'pb' })];
    const offerA = { kind: 'mod', file: 'a.jar', title: 'A', current: '1.0', latest: '2.0' };
    const offerB = { kind: 'mod', file: 'b.jar', title: 'B', current: '1.0', latest: '3.0' };
    const { page, problems } = await openTab('Content', { replies: { list_content: mods, check_updates: [offerB] } });
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByRole('button', { name: 'Update all (1)' }).waitFor();
    await shell.reply(page, 'check_updates', [offerA, offerB]);
    await page.getByRole('button', { name: 'More for A' }).click();
    await page.getByRole('menuitem', { name: 'Unfreeze version' }).click();
    await page.getByRole('button', { name: 'Update all (2)' }).waitFor();
    await page.getByRole('button', { name: 'Update to 2.0' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'set_frozen'), [{ id: 'alpha', file: 'a.jar', projectId: 'pa', frozen: false }]);
    assert.equal(await count(page, 'check_updates'), 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the newest listing when an older reply comes last', async () => {
    const { page, problems } = await openTab('Content', { hold: ['list_content'] });
    await shell.waitFor(page, 'list_content', 1);
    await shell.emit(page, 'fps-result', { id: 'alpha', result: {} });
    await shell.waitFor(page, 'list_content', 2);
    await shell.releaseNewest(page, 'list_content', { value: [item('new.jar', 'New')] });
    await shell.release(page, 'list_content', { value: [item('old.jar', 'Old')] });
    await page.getByText('new.jar').waitFor();
    await shell.settle(page);
    assert.equal(await page.getByText('old.jar').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('draws the rows near the view of a long list, and a filter finds rows far down', async () => {
    const many = Array.from({ length: 300 }, (_, n) => item(`mod-${String(n).padStart(4, '0')}.jar`, `Mod ${n}`));
    const { page, problems } = await openTab('Content', { replies: { list_content: many } });
    const table = page.getByRole('table', { name: 'Installed content' });
    await table.getByText('Mod 0', { exact: true }).waitFor();
    assert.equal(await table.getAttribute('aria-rowcount'), '301');
    const drawn = await table.getByRole('row').count();
    assert.ok(drawn > 10 && drawn < 100, `${drawn} rows drawn`);

    await table.evaluate((el) => el.scrollIntoView({ block: 'end' }));
    await page.getByRole('switch', { name: 'Turn off Mod 299' }).waitFor();
    assert.equal(await table.getByRole('row').last().getAttribute('aria-rowindex'), '301');
    assert.equal(await table.getByText('Mod 0', { exact: true }).count(), 0);

    // Scrolled to the end, a filter that leaves few rows still shows them.
    await page.getByRole('searchbox', { name: 'Filter' }).fill('mod-000');
    await table.getByText('Mod 9', { exact: true }).waitFor();
    assert.equal(await table.getByRole('row').count(), 11);
    await page.getByRole('searchbox', { name: 'Filter' }).fill('');
    await table.getByRole('row').nth(drawn - 1).waitFor();
    assert.equal(await table.getAttribute('aria-rowcount'), '301');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('arms a pack and a shader of the same name apart', async () => {
    const both = [
      item('Glow.zip', 'Glow pack', { kind: 'resourcepack' }),
      item('Glow.zip', 'Glow shader', { kind: 'shader' }),
    ];
    const { page, problems } = await openTab('Content', { replies: { list_content: both } });
    await page.getByRole('button', { name: 'Remove Glow pack' }).click();
    await page.getByRole('button', { name: 'Remove Glow shader' }).click();
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await shell.waitFor(page, 'remove_content');
    assert.deepEqual(await shell.argsOf(page, 'remove_content'), [{ id: 'alpha', kind: 'shader', file: 'Glow.zip' }]);
    await page.getByText('Glow shader').waitFor({ state: 'detached' });
    assert.equal(await page.getByText('Glow pack').count(), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the Files tab in the shell', () => {
  // The Files tab on a mods folder holding a.jar, beside a Worlds folder.
  const openModsAndWorlds = () =>
    openTab('Files', {
      replies: {
        folder_summary: [
          { name: 'mods', label: 'Mods', count: 1, bytes: 1000 },
          { name: 'saves', label: 'Worlds', count: 1, bytes: 1000 },
        ],
        list_files: [{ name: 'a.jar', is_dir: false, size: 1000, modified_ms: 1 }],
      },
    });

  it('keeps the entries on screen, with no "Reading…", until the next folder arrives', async () => {
    const { page, problems } = await openModsAndWorlds();
    const entries = page.getByRole('list', { name: 'Entries' });
    await entries.getByText('a.jar', { exact: true }).waitFor();
    await page.evaluate(() => window.__shell.hold('list_files'));
    await page.getByRole('navigation', { name: 'Instance folders' }).getByRole('button', { name: /Worlds/ }).click();
    await page.waitForFunction(() => window.__shell.heldCount('list_files') === 1);
    assert.equal(await entries.getByText('a.jar', { exact: true }).count(), 1);
    assert.equal(await page.getByText('Reading…').count(), 0);
    await shell.release(page, 'list_files', { value: [{ name: 'Riverside', is_dir: true, size: 0, modified_ms: 1 }] });
    await entries.getByText('Riverside').waitFor();
    assert.equal(await entries.getByText('a.jar', { exact: true }).count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('sends the folder of the entries shown, not of the folder still loading', async (t) => {
    const { page, problems } = await openModsAndWorlds();
    await page.getByText('a.jar', { exact: true }).waitFor();
    // An armed button disarms after a while: the clock stands still while the test presses.
    await stopClock(t, page);
    await page.evaluate(() => window.__shell.hold('list_files'));
    await page.getByRole('navigation', { name: 'Instance folders' }).getByRole('button', { name: /Worlds/ }).click();
    await page.getByRole('button', { name: 'Move a.jar to the Trash' }).click();
    await page.getByRole('button', { name: 'To Trash?' }).click();
    await shell.waitFor(page, 'recycle_file');
    assert.deepEqual(await shell.argsOf(page, 'recycle_file'), [{ id: 'alpha', folder: 'mods', name: 'a.jar' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Browse in the shell', () => {
  const hits = { hits: [{ project_id: 'p1', title: 'Pack One', author: 'x', description: 'd', icon_url: null, downloads: 5, categories: [] }], total_hits: 1 };

  async function openBrowse(script = {}) {
    const opened = await openWithShell(env.chrome.context, env.server.url, {
      ...script,
      replies: { list_instances: [alpha], browse_search: hits, list_content: [], list_files: [], ...script.replies },
    });
    await shell.waitFor(opened.page, 'app_ready');
    await opened.page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Browse' }).click();
    await opened.page.getByRole('heading', { name: 'Browse', level: 1 }).waitFor();
    return opened;
  }

  it('waits 280 ms after typing but searches at once for a new sort', async (t) => {
    const { page, problems } = await openBrowse();
    await page.getByText('Pack One').waitFor();
    await stopClock(t, page);
    const before = await count(page, 'browse_search');
    await page.getByRole('searchbox', { name: 'Search Modrinth' }).fill('sod');
    await page.clock.runFor(279);
    assert.equal(await count(page, 'browse_search'), before);
    await page.clock.runFor(1);
    await shell.waitFor(page, 'browse_search', before + 1);
    assert.equal((await shell.argsOf(page, 'browse_search')).at(-1).query, 'sod');

    // A sort chosen right after typing searches with no time gone, and the typed
    // query's wait goes with it.
    await page.getByRole('searchbox', { name: 'Search Modrinth' }).fill('sodium');
    await page.getByRole('combobox', { name: 'Sort' }).selectOption('downloads');
    await page.clock.runFor(0);
    await shell.waitFor(page, 'browse_search', before + 2);
    assert.deepEqual((await shell.argsOf(page, 'browse_search')).at(-1), { query: 'sodium', kind: 'mod', minecraft: '1.21.11', sort: 'downloads', offset: 0 });
    await page.clock.runFor(1000);
    assert.equal(await count(page, 'browse_search'), before + 2);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('marks a mod installed once the content list holds it, and frees a failed one', async () => {
    const { page, problems } = await openBrowse({ replies: { install_project: 'task-i' } });
    const result = page.getByRole('list', { name: 'Results' }).getByRole('listitem').filter({ hasText: 'Pack One' });
    await result.getByRole('button', { name: 'Install', exact: true }).click();
    await result.getByRole('button', { name: 'Adding…' }).waitFor();
    await shell.emit(page, 'task-done', { id: 'task-i', label: 'Installing Pack One', ok: false, error: 'no build' });
    await result.getByRole('button', { name: 'Install', exact: true }).waitFor();

    await result.getByRole('button', { name: 'Install', exact: true }).click();
    await result.getByRole('button', { name: 'Adding…' }).waitFor();
    await shell.reply(page, 'list_content', [item('pack-one.jar', 'Pack One', { project_id: 'p1' })]);
    await shell.emit(page, 'task-done', { id: 'task-i', label: 'Installing Pack One', ok: true, result: {} });
    await result.getByText('Installed').waitFor();
    assert.deepEqual((await shell.argsOf(page, 'install_project'))[0], {
      id: 'alpha', projectId: 'p1', title: 'Pack One', kind: 'mod', versionId: null,
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('holds a datapack back while the instance has no world', async () => {
    const { page, problems } = await openBrowse();
    await page.getByRole('tab', { name: 'Datapacks' }).click();
    const worldChoice = page.getByLabel('World');
    await worldChoice.waitFor();
    assert.equal(await worldChoice.isDisabled(), true);
    assert.equal(await worldChoice.locator('option').innerText(), 'No worlds yet');
    await page.getByText('for Minecraft 1.21.11 · added to the world you pick', { exact: false }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Install', exact: true }).isDisabled(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
