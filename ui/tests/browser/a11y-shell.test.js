import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { faultsOf, seriousFaults } from './axe.js';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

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
const account = { uuid: 'u1', name: 'Anna', skin_url: null, active: true };
const alpha = card('alpha', 'Alpha');

async function open(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: [alpha], get_instance: detailOf(alpha), list_accounts: [account], ...script.replies },
  });
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
}

const rail = (page, label) => page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: label });

describe('the accessibility checker on the screens', () => {
  it('finds no critical or serious fault on the Library, its card menu and the account menu', async () => {
    const { page } = await open();
    await page.getByRole('link', { name: 'Open Alpha' }).waitFor();
    assert.deepEqual(await seriousFaults(page), []);
    await page.locator('article.card').first().locator('.body').click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    assert.deepEqual(await seriousFaults(page), []);
    assert.deepEqual(await faultsOf(page, ['region']), []);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Switch account' }).click();
    await page.getByRole('menu', { name: 'Accounts' }).waitFor();
    assert.deepEqual(await seriousFaults(page), []);
    await page.close();
  });

  for (const [name, reach] of [
    ['Music', (page) => rail(page, 'Music').click()],
    ['Skins', (page) => rail(page, 'Skins').click()],
    ['Settings', (page) => rail(page, 'Settings').click()],
    ['Shots', (page) => rail(page, 'Shots').click()],
  ]) {
    it(`finds no critical or serious fault, no skipped heading level and a level-one heading on ${name}`, async () => {
      const { page } = await open();
      await reach(page);
      await page.getByRole('heading', { level: 1 }).first().waitFor();
      assert.deepEqual(await seriousFaults(page), []);
      assert.deepEqual(await faultsOf(page, ['heading-order', 'page-has-heading-one', 'label-content-name-mismatch']), []);
      await page.close();
    });
  }

  it('finds no name that leaves out the visible text: card covers, the dock, "Show in folder"', async () => {
    const timed = card('alpha', 'Alpha', { last_launch: { to_title_ms: 12_300, marks: [] } });
    const playing = {
      app: 'Tunewell', title: 'Long Song', artist: 'Someone', album: 'Album', playing: true, position_ms: 1000,
      duration_ms: 200_000, can_seek: true, can_next: true, can_previous: true,
    };
    const { page } = await open({
      replies: {
        list_instances: [timed], get_instance: detailOf(timed), media_now: playing,
        list_files: [{ name: 'a.jar', is_dir: false, size: 1000, modified_ms: 1 }],
      },
    });
    await page.getByRole('region', { name: 'Playing in Tunewell' }).waitFor();
    await page.getByRole('link', { name: 'Open Alpha, 12.3 s to the title screen' }).waitFor();
    assert.deepEqual(await faultsOf(page, ['label-content-name-mismatch']), []);
    await page.getByRole('link', { name: 'Open Alpha' }).click();
    await page.getByRole('tab', { name: 'Files' }).click();
    await page.getByRole('button', { name: 'Show in folder: a.jar' }).waitFor();
    assert.deepEqual(await faultsOf(page, ['label-content-name-mismatch']), []);
    assert.deepEqual(await seriousFaults(page), []);
    await page.close();
  });

  it('finds no fault on the instance page, its Performance compare and the crash help', async () => {
    const crash = { headline: 'A mod broke the game', detail: 'Update it.', confidence: 'high', mod_name: 'Glow', mod_file: 'glow.jar', evidence: 'x' };
    const crashed = card('alpha', 'Alpha', { last_crash: crash });
    const { page } = await open({ replies: { list_instances: [crashed], get_instance: detailOf(crashed) } });
    await page.getByRole('link', { name: 'Open Alpha' }).click();
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    assert.deepEqual(await seriousFaults(page), []);
    assert.deepEqual(await faultsOf(page, ['heading-order', 'label-content-name-mismatch']), []);
    await page.getByRole('tab', { name: 'Performance' }).click();
    await page.getByRole('tab', { name: 'Performance', selected: true }).waitFor();
    // The tab comes in its own chunk and asks for what it shows: checked once drawn and at rest.
    await page.getByRole('heading', { name: 'Match settings with another instance or client' }).waitFor();
    await shell.settle(page);
    assert.deepEqual(await seriousFaults(page), []);
    assert.deepEqual(await faultsOf(page, ['heading-order', 'empty-table-header']), []);
    await page.close();
  });
});
