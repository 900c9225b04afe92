import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';
import { png } from './pictures.js';

const env = withPreviewBrowser();

const slot = (id, label, group, looks = ['colour']) => ({ id, label, group, looks });
const slots = [slot('crystal', 'End crystal', 'PvP', ['colour', 'clear']), slot('totem', 'Totem', 'PvP')];
const card = (id, name) => ({ id, name, minecraft: '1.21.4', loader: 'fabric', favorite: false, created_ms: 1, last_played_ms: null });
const file = 'c'.repeat(40);
const crispSource = { kind: 'pack', project: 'crisp', title: 'Crisp', file };
const hit = (project_id, title) => ({ project_id, title, icon_url: null, downloads: 1200, author: 'maker' });

async function openStudio(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: {
      list_instances: [card('alpha', 'Alpha'), card('beta', 'Beta')],
      studio_state: { slots, choices: {} },
      studio_preview: png(16, 16),
      studio_local_packs: [],
      browse_search: { hits: [hit('crisp', 'Crisp'), hit('soft', 'Soft')] },
      ...script.replies,
    },
  });
  const { page } = opened;
  await shell.waitFor(page, 'app_ready');
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Studio' }).click();
  await page.getByRole('heading', { name: 'Studio', level: 1 }).waitFor();
  return opened;
}

const count = async (page, cmd) => (await shell.commands(page)).filter((c) => c === cmd).length;
const alert = (page) => page.getByRole('alert');
const panel = (page, label) => page.getByRole('region', { name: `${label} style` });

describe('the Studio in the shell', () => {
  it('asks each preview once, a failed one included, and local packs again on each focus while shown', async () => {
    const noJar = 'Play any Minecraft version once first: the Studio starts from its textures.';
    const { page, problems } = await openStudio({ failures: { studio_preview: noJar } });
    await alert(page).filter({ hasText: 'Play any Minecraft version once first' }).waitFor();
    await shell.waitFor(page, 'studio_preview', 2);
    assert.deepEqual(await shell.argsOf(page, 'studio_preview'), [
      { slot: 'crystal', source: { kind: 'own', look: 'plain', colour: null } },
      { slot: 'totem', source: { kind: 'own', look: 'plain', colour: null } },
    ]);
    // Filtering hides and shows the slots again; selecting another one redraws the panel.
    const search = page.getByRole('searchbox', { name: 'Find any block or item' });
    await search.fill('tot');
    await search.fill('');
    await page.getByRole('button', { name: /^Totem/ }).click();
    await panel(page, 'Totem').waitFor();
    await shell.settle(page);
    assert.equal(await count(page, 'studio_preview'), 2);

    const before = await count(page, 'studio_local_packs');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await shell.waitFor(page, 'studio_local_packs', before + 1);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library' }).click();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await shell.settle(page);
    assert.equal(await count(page, 'studio_local_packs'), before + 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('gives a fetched pack to the slot it was pressed for, and takes only the newest pack search', async () => {
    const { page, problems } = await openStudio({
      hold: ['studio_pack', 'browse_search'],
      replies: { studio_choose: { crystal: crispSource } },
    });
    await shell.release(page, 'browse_search', { value: { hits: [hit('crisp', 'Crisp'), hit('soft', 'Soft')] } });
    const crystal = panel(page, 'End crystal');
    await crystal.getByTitle('Use Crisp for End crystal').click();
    await shell.waitFor(page, 'studio_pack');
    await page.getByRole('button', { name: /^Totem/ }).click();
    await panel(page, 'Totem').waitFor();
    await shell.release(page, 'studio_pack', { value: { source: crispSource, slots: ['crystal', 'totem'] } });
    await shell.waitFor(page, 'studio_choose');
    assert.deepEqual(await shell.argsOf(page, 'studio_choose'), [{ slot: 'crystal', source: crispSource }]);
    assert.deepEqual(await shell.argsOf(page, 'studio_pack'), [{ project: 'crisp', title: 'Crisp' }]);

    // Two searches cross: the older reply lands last and is dropped.
    const packSearch = panel(page, 'Totem').getByRole('searchbox', { name: 'Search resource packs' });
    await packSearch.fill('old');
    await packSearch.press('Enter');
    await packSearch.fill('new');
    await packSearch.press('Enter');
    await shell.waitFor(page, 'browse_search', 3);
    await shell.releaseNewest(page, 'browse_search', { value: { hits: [hit('newer', 'Newer')] } });
    await panel(page, 'Totem').getByTitle('Use Newer for Totem').waitFor();
    await shell.release(page, 'browse_search', { value: { hits: [hit('older', 'Older')] } });
    await shell.settle(page);
    assert.equal(await panel(page, 'Totem').getByTitle('Use Older for Totem').count(), 0);
    assert.deepEqual((await shell.argsOf(page, 'browse_search')).at(-1), {
      query: 'new', kind: 'resourcepack', minecraft: '', sort: 'relevance', offset: 0,
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('puts the pack into the first instance when the chosen one is gone, and clears a choice as none', async () => {
    const { page, problems } = await openStudio({ replies: { studio_state: { slots, choices: { totem: crispSource } } } });
    const target = page.getByRole('combobox', { name: 'Instance' });
    await target.selectOption('beta');
    await shell.reply(page, 'list_instances', [card('alpha', 'Alpha'), card('gamma', 'Gamma')]);
    await shell.emit(page, 'task-done', { id: 'task-1', label: 'Removing Beta', ok: true, result: null });
    await target.locator('option', { hasText: 'Gamma' }).waitFor({ state: 'attached' });
    assert.equal(await target.inputValue(), 'alpha');
    await page.getByRole('button', { name: 'Put in game' }).click();
    await page.getByRole('status').filter({ hasText: 'Corvanel Styles is on in Alpha.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'studio_apply'), [{ id: 'alpha' }]);

    // Back to the game's own look clears the choice.
    await page.getByRole('button', { name: /^Totem/ }).click();
    await panel(page, 'Totem').getByRole('button', { name: "Back to Minecraft's own" }).click();
    await shell.waitFor(page, 'studio_choose');
    assert.deepEqual(await shell.argsOf(page, 'studio_choose'), [{ slot: 'totem', source: null }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('picks one zip for "Add a pack file" and says what a pack without the slot has', async () => {
    const blue = { kind: 'pack', project: 'local', title: 'Blue Glass', file };
    const { page, problems } = await openStudio({
      replies: { 'plugin:dialog|open': '/home/p/Downloads/Blue Glass.ZIP', studio_import: { source: blue, slots: ['totem'] } },
    });
    await panel(page, 'End crystal').getByRole('button', { name: 'Add a pack file' }).click();
    await page.getByRole('status').filter({ hasText: 'Blue Glass has nothing for End crystal; it has Totem.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'plugin:dialog|open'), [
      { options: { multiple: false, filters: [{ name: 'Resource pack', extensions: ['zip'] }] } },
    ]);
    assert.deepEqual(await shell.argsOf(page, 'studio_import'), [{ path: '/home/p/Downloads/Blue Glass.ZIP' }]);
    assert.equal(await count(page, 'studio_choose'), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The clock belongs to the browser context, so this one runs last and lets time flow again.
  it('searches textures only for two characters or more, 250 ms after the last keystroke', async () => {
    const { page, problems } = await openStudio({ replies: { studio_textures: [] } });
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const search = page.getByRole('searchbox', { name: 'Find any block or item' });
    await search.fill('d');
    await page.clock.runFor(1000);
    assert.equal(await count(page, 'studio_textures'), 0);

    await search.fill('di');
    await page.clock.runFor(249);
    assert.equal(await count(page, 'studio_textures'), 0);
    await page.clock.runFor(1);
    await shell.waitFor(page, 'studio_textures');

    // Typing on within the wait sends only the last text.
    await search.fill('dia');
    await page.clock.runFor(200);
    await search.fill('diam ');
    await page.clock.runFor(250);
    await shell.waitFor(page, 'studio_textures', 2);
    await page.clock.runFor(1000);
    assert.deepEqual(await shell.argsOf(page, 'studio_textures'), [{ query: 'di' }, { query: 'diam' }]);
    assert.deepEqual(problems, []);
    await page.clock.resume();
    await page.close();
  });
});
