import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { animationsEnded, collectProblems, screenshotPath, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openLibrary(query = '') {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(env.server.url + query);
  await page.getByText('3 instances').waitFor();
  // Jump in rows grow as their pings answer; wait for them so the cards stay put.
  await page.getByRole('region', { name: 'Jump in' }).waitFor();
  await page.waitForFunction(() => ![...document.querySelectorAll('.jump .state')].some((s) => s.textContent === '…'));
  return { page, problems };
}

const cardOf = (page, name) => page.locator('article.card').filter({ has: page.getByRole('heading', { name }) });
const names = (page) => page.locator('article.card h3 .name').allInnerTexts();

describe('the Library on the preview back end', () => {
  it('shows the sample cards with their plates, records and history', async () => {
    const { page, problems } = await openLibrary();
    const everyday = cardOf(page, 'Everyday Optimized');
    assert.equal(await everyday.getByTitle('Favorite').count(), 1);
    assert.equal(await everyday.locator('.cover .plate img').count(), 3);
    assert.equal(await everyday.locator('.cover .plate.more').innerText(), '+9');
    assert.equal((await everyday.locator('.when').innerText()).replace(/\s+/g, ' ').trim(), '37 hours • 2h ago');
    assert.equal(await everyday.getByTitle('Last launch, Play to title screen').innerText(), '12.0 s');
    assert.equal(await everyday.locator('.meta').innerText(), '1.21.11 · Fabric 0.19.5 · 12 mods');
    assert.equal(await everyday.locator('.flag').innerText(), 'Ready');

    const pvp = cardOf(page, 'PvP Practice');
    assert.equal(await pvp.locator('.flag').innerText(), 'Crashed last time');
    assert.equal(await pvp.getByTitle('Favorite').count(), 0);

    const sky = cardOf(page, 'Skyward Adventures');
    assert.equal(await sky.locator('.cover .plate.empty img').count(), 1);
    assert.equal((await sky.locator('.when').innerText()).trim(), 'Never played');
    assert.equal(await sky.getByRole('link', { name: 'Open Skyward Adventures' }).count(), 1);
    await page.screenshot({ path: screenshotPath('library-dark.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('searches and sorts, favourites first', async () => {
    const { page, problems } = await openLibrary();
    assert.deepEqual(await names(page), ['Everyday Optimized', 'PvP Practice', 'Skyward Adventures']);
    const sort = page.getByRole('combobox', { name: 'Sort' });
    await sort.selectOption({ label: 'Newest' });
    assert.deepEqual(await names(page), ['Everyday Optimized', 'Skyward Adventures', 'PvP Practice']);
    await sort.selectOption({ label: 'Name' });
    assert.deepEqual(await names(page), ['Everyday Optimized', 'PvP Practice', 'Skyward Adventures']);

    const search = page.getByPlaceholder('Search instances');
    await search.fill(' ');
    assert.equal((await names(page)).length, 3);
    await search.fill('26.3');
    assert.deepEqual(await names(page), ['Skyward Adventures']);
    await search.fill('PVP');
    assert.deepEqual(await names(page), ['PvP Practice']);
    await search.fill('nether ');
    await page.getByText('No instance matches “nether ”.').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Play turns the card live until the title screen', async () => {
    const { page, problems } = await openLibrary();
    const everyday = cardOf(page, 'Everyday Optimized');
    await everyday.getByRole('button', { name: 'Play', exact: true }).click();
    await everyday.locator('.flag').filter({ hasText: 'Playing now' }).waitFor();
    assert.equal(await everyday.getByTitle('Launching').count(), 1);
    assert.equal(await everyday.getByRole('button', { name: 'Stop the game' }).count(), 1);
    assert.match(await everyday.getAttribute('class'), /live/);
    await everyday.getByText('On the title screen').waitFor();
    await everyday.getByText('12.0 s to title').waitFor();

    await everyday.click({ button: 'right', position: { x: 120, y: 180 } });
    const menu = page.getByRole('menu');
    for (const label of ['Playing now', 'Duplicate instance', 'Delete']) {
      assert.equal(await menu.getByRole('menuitem', { name: label }).getAttribute('aria-disabled'), 'true', label);
    }
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('works the card menu by keyboard and flips the submenu at the right edge', async () => {
    const { page, problems } = await openLibrary();
    const sky = cardOf(page, 'Skyward Adventures');
    await sky.getByRole('link', { name: 'Open Skyward Adventures' }).focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await animationsEnded(menu); // past the grow-in, which scales the box
    const cardBox = await sky.boundingBox();
    const menuBox = await menu.boundingBox();
    assert.ok(Math.abs(menuBox.x - (cardBox.x + 24)) <= 1 && Math.abs(menuBox.y - (cardBox.y + 40)) <= 1, JSON.stringify({ menuBox, cardBox }));
    const focused = () => page.evaluate(() => document.activeElement.textContent.trim());
    assert.equal(await focused(), 'Play');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'Delete');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Play');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // Near the right edge: the menu is held 8 px in, the submenu opens on its left.
    await page.mouse.click(1270, 300, { button: 'right' });
    assert.equal(await page.getByRole('menu').count(), 0);
    const box = await sky.boundingBox();
    await page.mouse.click(box.x + box.width - 6, box.y + 60, { button: 'right' });
    await menu.waitFor();
    await animationsEnded(menu);
    const placed = await menu.boundingBox();
    assert.ok(placed.x + placed.width <= 1280 - 8 + 0.5, JSON.stringify(placed));
    for (let i = 0; i < 8; i++) await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Edit icon');
    await page.keyboard.press('ArrowRight');
    const sub = page.getByRole('menu').nth(1);
    await sub.waitFor();
    await animationsEnded(sub);
    assert.equal(await focused(), 'Choose photo…');
    assert.equal(await sub.getByRole('menuitem', { name: 'Use mod icons' }).getAttribute('aria-disabled'), 'true');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Choose photo…');
    const subBox = await sub.boundingBox();
    const itemBox = await menu.getByRole('menuitem', { name: 'Edit icon' }).boundingBox();
    assert.ok(Math.abs(subBox.x + subBox.width - (itemBox.x - 4)) <= 1, JSON.stringify({ subBox, itemBox }));
    await page.screenshot({ path: screenshotPath('library-menu.png') });

    await page.keyboard.press('Escape');
    await sub.waitFor({ state: 'detached' });
    assert.equal(await focused(), 'Edit icon');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // A wheel turn closes the menu too.
    await page.mouse.click(box.x + 40, box.y + 60, { button: 'right' });
    await menu.waitFor();
    await page.mouse.wheel(0, 100);
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('names a new instance after its preset and version, and notes versions without the client', async () => {
    const { page, problems } = await openLibrary();
    await page.getByRole('button', { name: 'New instance' }).click();
    const dialog = page.getByRole('dialog', { name: 'New instance' });
    await dialog.getByRole('button', { name: /^Create/ }).click();
    const create = page.getByRole('dialog', { name: 'Create an instance' });
    const name = create.getByRole('textbox');
    const version = create.getByRole('combobox');
    await version.locator('option', { hasText: '26.1.2' }).waitFor({ state: 'attached' });
    await version.selectOption('26.1');
    assert.equal(await name.inputValue(), 'Optimized 26.1');
    await create.getByText('Corvanel Client (Right Shift menu, HUD, launch timing) is not built for 26.1 yet.', { exact: false }).waitFor();
    await create.getByRole('radio', { name: /Blank/ }).click();
    assert.equal(await name.inputValue(), 'Fabric 26.1');
    await version.selectOption('26.3');
    assert.equal(await create.getByText('is not built for', { exact: false }).count(), 0);
    assert.equal(await name.getAttribute('maxlength'), '48');
    await page.screenshot({ path: screenshotPath('new-instance.png') });

    await name.fill('My world');
    await version.selectOption('1.21.11');
    assert.equal(await name.inputValue(), 'My world');
    await name.fill('');
    assert.equal(await create.getByRole('button', { name: 'Create instance' }).isDisabled(), true);
    await create.getByRole('radio', { name: /Optimized/ }).click();
    assert.equal(await name.inputValue(), '');

    // Reopened: the default name is back, the version stays.
    await create.getByRole('button', { name: 'Cancel' }).click();
    await page.keyboard.press('Control+n');
    await dialog.getByRole('button', { name: /^Create/ }).click();
    assert.equal(await name.inputValue(), 'Optimized 1.21.11');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('meets the sample mod issues with their labels and short names', async () => {
    const { page, problems } = await openLibrary('?modissues');
    await cardOf(page, 'Skyward Adventures').getByRole('button', { name: 'Play', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Mods that will not start' });
    await dialog.waitFor();
    await dialog.getByText('Skyward Adventures has mods that stop or crash the game. Turn one off, or play anyway.').waitFor();
    assert.deepEqual(await dialog.locator('li strong').allInnerTexts(), ['Crash together', 'Wrong Minecraft version']);
    const buttons = dialog.locator('.files button');
    assert.deepEqual(await buttons.allInnerTexts(), ['Turn off glowbeam trails', 'Turn off dusk shaders', 'Turn off pocket atlas']);
    assert.equal(await buttons.first().getAttribute('title'), 'glowbeam-trails-2.4.1.jar');
    assert.deepEqual(await dialog.locator('footer button').allInnerTexts(), ['Cancel', 'Play anyway']);
    await page.screenshot({ path: screenshotPath('mod-issues.png') });
    await dialog.getByRole('button', { name: 'Play anyway' }).click();
    await cardOf(page, 'Skyward Adventures').locator('.flag').filter({ hasText: 'Playing now' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});
