import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, openFromLibrary, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openInstance(name) {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await openFromLibrary(page, name);
  await page.getByRole('heading', { name, level: 1 }).waitFor();
  return { page, problems };
}

const timing = (page) => page.getByRole('region', { name: 'Launch timing' });
const sheet = (page, name) => page.getByRole('dialog', { name: name + ' settings' });

describe('the instance page on the preview back end', () => {
  it('shows the last launch, the inline crash and the fallback line of each sample', async () => {
    const { page, problems } = await openInstance('Everyday Optimized');
    assert.deepEqual(await page.getByRole('list', { name: 'About this instance' }).locator('li').allInnerTexts(), [
      'Minecraft 1.21.11', 'Fabric 0.19.5', '12 mods', '37 hours', 'Last played 2h ago',
    ]);
    const last = timing(page).getByRole('list', { name: 'Last launch' });
    assert.deepEqual(await last.locator('.time').allInnerTexts(), ['0.2 s', '2.1 s', '7.6 s', '11.0 s', '12.0 s']);
    await timing(page).getByText('Last launch · best 11.5 s').waitFor();
    assert.equal(await page.locator('.cover .mosaic img').count(), 4);

    await page.getByRole('main').getByRole('button', { name: 'Library' }).click();
    await openFromLibrary(page, 'PvP Practice');
    await page.getByRole('region', { name: 'Crash help' }).getByText('Glowbeam Trails could not change the game’s code').waitFor();
    assert.deepEqual(await timing(page).locator('.time').allInnerTexts(), ['0.2 s', '2.1 s', '–', '–', '–']);

    await page.getByRole('main').getByRole('button', { name: 'Library' }).click();
    await openFromLibrary(page, 'Skyward Adventures');
    await timing(page).getByText('Press Play and each step of the launch shows here with its time.').waitFor();
    assert.equal(await page.getByRole('region', { name: 'Crash help' }).count(), 0);

    await page.getByRole('button', { name: 'Play', exact: true }).click();
    const liveList = timing(page).getByRole('list', { name: 'Launch in progress' });
    await liveList.waitFor();
    await liveList.locator('li.next .time', { hasText: '…' }).waitFor();
    await page.getByRole('list', { name: 'About this instance' }).getByText('Playing now').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('opens the sheet with its pages, and Escape closes it before leaving the page', async () => {
    const { page, problems } = await openInstance('Everyday Optimized');
    await page.getByRole('button', { name: 'Instance settings' }).click();
    const dialog = sheet(page, 'Everyday Optimized');
    await dialog.waitFor();
    const nav = dialog.getByRole('navigation', { name: 'Settings pages' });
    await nav.getByRole('button', { name: 'Java and memory' }).click();
    await dialog.getByText('6 GB').waitFor();
    await dialog.getByText(/Minecraft asks for Java 21;/).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'ZGC' }).getAttribute('aria-pressed'), 'true');

    await nav.getByRole('button', { name: 'Installation' }).click();
    const loader = dialog.getByRole('combobox', { name: 'Fabric Loader version' });
    await loader.locator('option', { hasText: '0.20.1 (newest)' }).waitFor({ state: 'attached' });
    await loader.selectOption('0.19.4');
    await dialog.getByRole('button', { name: 'Downgrade' }).waitFor();

    await nav.getByRole('button', { name: 'Window' }).click();
    assert.equal(await dialog.getByRole('button', { name: 'Borderless fullscreen' }).getAttribute('aria-pressed'), 'true');

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(await page.getByRole('heading', { name: 'Everyday Optimized', level: 1 }).count(), 1);
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Library', level: 1 }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('compares the selected FPS result with another instance', async () => {
    const { page, problems } = await openInstance('Everyday Optimized');
    await page.getByRole('tab', { name: 'Performance' }).click();
    assert.equal(await page.getByRole('radio', { name: /Competitive/ }).getAttribute('aria-checked'), 'true');
    await page.getByText(/^This PC: 4 CPU threads, 8 GB memory, Integrated Graphics 620\. Low-end PC is recommended/).waitFor();
    const picker = page.getByRole('combobox', { name: 'Compare the selected result with' });
    const pvp = picker.locator('option', { hasText: /^PvP Practice: 912 FPS/ });
    await pvp.waitFor({ state: 'attached' });
    // Its own selected result is not offered against itself.
    assert.equal(await picker.locator('option', { hasText: /^Everyday Optimized: 967 FPS/ }).count(), 0);
    await picker.selectOption(await pvp.getAttribute('value'));
    const versus = page.locator('table.versus');
    assert.equal((await versus.locator('tr', { hasText: 'Average FPS' }).innerText()).replace(/\s+/g, ' ').trim(), 'Average FPS 967 +6.0 % 912');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('offers Jump in on the Library with pings and stripped names', async () => {
    const page = await env.chrome.context.newPage();
    const problems = collectProblems(page);
    await page.goto(env.server.url);
    const jump = page.getByRole('region', { name: 'Jump in' });
    const lantern = jump.locator('.entry', { hasText: 'Quiet Lantern' });
    await lantern.getByText('Offline').waitFor();
    await jump.locator('.entry', { hasText: 'Ember Arena' }).getByText('23 online').waitFor();
    await jump.getByText('Creative Test', { exact: true }).waitFor();
    // Undated last, after every dated world.
    assert.equal(await jump.locator('.entry .name').last().innerText(), 'Quiet Lantern');

    await page.getByRole('searchbox', { name: 'Search instances' }).fill('pvp');
    await jump.waitFor({ state: 'detached' });
    await page.getByRole('searchbox', { name: 'Search instances' }).fill('');
    await jump.waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});
