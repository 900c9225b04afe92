import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';
import { png } from './pictures.js';

const env = withPreviewBrowser();

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 2, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});
const alpha = card('alpha', 'Alpha');
const beta = card('beta', 'Beta');
const detailOf = (c) => ({ ...c, java_version: '21.0.12.1', fast_java: false, java_path: '/java', dir: c.path, graphics_preset: null, fps_results: [], mods_backups: [] });
const starting = (id) => ({ id, state: 'starting', code: null, error: null, crash: null });
const diagnosis = {
  headline: 'Glowbeam Trails could not change the game’s code', detail: 'A mod tried to patch Minecraft and failed.',
  confidence: 'high', mod_name: 'Glowbeam Trails', mod_file: 'glowbeam-trails-2.4.1.jar', evidence: 'Mixin apply failed',
};

async function open(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha, beta], get_instance: detailOf(alpha), check_mods: [], ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
}

const cardOf = (page, name) => page.locator('article.card').filter({ has: page.getByRole('heading', { name }) });
// What has the keyboard: its accessible name as the page gives it, or its tag.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el === document.body || !el ? 'body' : el.getAttribute('aria-label') || el.innerText.trim() || el.tagName;
  });
// Whether `locator` has the keyboard once the page is at rest.
const hasFocusAtRest = async (page, locator) => {
  await shell.settle(page);
  return locator.evaluate((el) => el === document.activeElement);
};

describe('where the keyboard lands', () => {
  it('Enter on Play gives Stop the focus, Enter on Stop gives it back to Play once the game ends', async () => {
    const { page, problems } = await open();
    const play = cardOf(page, 'Alpha').getByRole('button', { name: 'Play', exact: true });
    await play.focus();
    await page.keyboard.press('Enter');
    const stop = cardOf(page, 'Alpha').getByRole('button', { name: 'Stop the game' });
    await stop.waitFor();
    await shell.emit(page, 'game-state', starting('alpha'));
    assert.equal(await hasFocusAtRest(page, stop), true, await focused(page));
    await page.keyboard.press('Enter');
    await shell.waitFor(page, 'stop_instance');
    await shell.emit(page, 'game-state', { id: 'alpha', state: 'exited', code: 0, error: null, crash: null });
    await play.waitFor();
    assert.equal(await hasFocusAtRest(page, play), true, await focused(page));
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('after a crash, the closed dialog leaves the keyboard on the instance\'s Play', async () => {
    const { page, problems } = await open();
    const play = cardOf(page, 'Beta').getByRole('button', { name: 'Play', exact: true });
    await play.focus();
    await page.keyboard.press('Enter');
    await shell.emit(page, 'game-state', starting('beta'));
    await cardOf(page, 'Beta').getByRole('button', { name: 'Stop the game' }).waitFor();
    await shell.emit(page, 'game-state', { id: 'beta', state: 'exited', code: 1, error: null, crash: diagnosis });
    const dialog = page.getByRole('dialog', { name: 'Beta crashed' });
    await dialog.getByRole('button', { name: 'Dismiss' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await hasFocusAtRest(page, play), true, await focused(page));
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Escape from an instance page lands on its card in the Library', async () => {
    const { page, problems } = await open();
    await page.getByRole('link', { name: 'Open Alpha' }).click();
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    await page.keyboard.press('Escape');
    const cover = page.getByRole('link', { name: 'Open Alpha' });
    await cover.waitFor();
    assert.equal(await hasFocusAtRest(page, cover), true, await focused(page));
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('New instance\'s Create lands on the name, Install modpack on its search', async () => {
    const { page, problems } = await open({ replies: { list_versions: [], search_modpacks: { hits: [], total_hits: 0 } } });
    for (const [way, field] of [[/^Create/, 'textbox'], [/^Install modpack/, 'searchbox']]) {
      await page.keyboard.press('Control+n');
      const dialog = page.getByRole('dialog', { name: 'New instance' });
      await dialog.getByRole('button', { name: way }).focus();
      await page.keyboard.press('Enter');
      const view = page.locator('dialog[open]');
      await view.getByRole(field).first().waitFor();
      assert.equal(await hasFocusAtRest(page, view.getByRole(field).first()), true, await focused(page));
      await view.getByRole('button', { name: 'Close', exact: true }).last().click();
      await view.waitFor({ state: 'detached' });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Install in Browse carries on at the search, and a refused install says why beside it', async () => {
    const hits = { hits: [{ project_id: 'p1', title: 'Loop Mod', author: 'x', description: 'd', icon_url: null, downloads: 5, categories: [] }], total_hits: 1 };
    const { page, problems } = await open({ replies: { browse_search: hits, list_content: [], list_files: [], install_project: 'task-i' } });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Browse' }).click();
    const result = page.getByRole('list', { name: 'Results' }).getByRole('listitem').filter({ hasText: 'Loop Mod' });
    await result.getByRole('button', { name: 'Install', exact: true }).focus();
    await page.keyboard.press('Enter');
    await result.getByRole('button', { name: 'Adding…' }).waitFor();
    await shell.settle(page);
    assert.equal(await focused(page), 'Search Modrinth');
    const refusal = "Loop Mod is already in this instance's mods folder as loop-hand.jar. Nothing was added: remove that copy from the instance's Content tab first to install this one.";
    await shell.emit(page, 'task-done', { id: 'task-i', label: 'Adding Loop Mod', ok: false, error: refusal });
    await page.locator('.browse [role=alert]').filter({ hasText: refusal }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('a saved cape is said where the keyboard is back, in view', async () => {
    const { page, problems } = await open({
      replies: {
        list_accounts: [{ uuid: 'u1', name: 'Alex', skin_url: null, active: true }],
        skin_profile: { id: 'u1', name: 'Alex', skins: [], capes: [] },
        // A library long enough that the capes sit below the fold.
        skin_library: {
          skins: Array.from({ length: 24 }, (_, i) => ({ id: `ab${10 + i}`, name: `Skin ${i}`, variant: 'classic', added_ms: i })),
          capes: Array.from({ length: 6 }, (_, i) => ({ id: `cc${10 + i}`, name: `Cape ${i}`, added_ms: i, frame_ms: null })),
          active_cape: null,
        },
        skin_image: png(64, 64, () => [60, 160, 60, 255]),
        image_data_url: png(64, 32, () => [10, 90, 200, 255]),
        cape_save: { id: 'ce11', name: 'Blue', added_ms: 9, frame_ms: null },
      },
    });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Skins' }).click();
    const change = page.getByRole('button', { name: 'Change your cape' });
    await change.scrollIntoViewIfNeeded();
    await change.focus();
    await page.keyboard.press('Enter');
    await page.locator('dialog[open]').getByRole('button', { name: 'Upload a cape file' }).waitFor();
    await shell.drag(page, ['/home/p/Blue.png']);
    await page.locator('dialog[open]').getByRole('button', { name: 'Save cape' }).click();
    const said = page.locator('section.page > [role=status]').filter({ hasText: 'Wearing Blue.' });
    await said.waitFor();
    assert.equal(await hasFocusAtRest(page, change), true, await focused(page));
    const inView = (locator) => locator.evaluate((el) => {
      const box = el.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= innerHeight && document.elementFromPoint(box.left + 4, box.top + box.height / 2) !== null
        && el.contains(document.elementFromPoint(box.left + 4, box.top + box.height / 2));
    });
    assert.deepEqual([await inView(change), await inView(said)], [true, true]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
