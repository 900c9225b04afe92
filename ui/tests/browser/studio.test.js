import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, screenshotPath, stopClock, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openStudio() {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await page.getByText('3 instances').waitFor();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Studio' }).click();
  await page.getByRole('heading', { name: 'Studio', level: 1 }).waitFor();
  return { page, problems };
}

const slotList = (page) => page.getByRole('navigation', { name: 'Style slots' });
const panel = (page, label) => page.getByRole('region', { name: `${label} style` });
const putInGame = (page) => page.getByRole('button', { name: 'Put in game' });

describe('the Studio on the preview back end', () => {
  it('keeps "Put in game" off until a choice is made, then puts the pack into the chosen instance', async () => {
    const { page, problems } = await openStudio();
    await panel(page, 'End crystal').waitFor();
    await slotList(page).getByRole('button', { name: /^End crystal/ }).locator('img').waitFor();
    assert.equal(await putInGame(page).isDisabled(), true);

    await panel(page, 'End crystal').getByRole('button', { name: 'Clear glass' }).click();
    await slotList(page).getByRole('button', { name: /^End crystal Clear glass$/ }).waitFor();
    assert.equal(await panel(page, 'End crystal').getByRole('button', { name: 'Clear glass' }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('combobox', { name: 'Instance' }).selectOption({ label: 'PvP Practice' });
    await putInGame(page).click();
    await page.getByRole('status').filter({ hasText: 'Corvanel Styles is on in PvP Practice. It loads when the game starts.' }).waitFor();

    // Off again is the game's own look: no choice left, so nothing to put in game.
    await panel(page, 'End crystal').getByRole('button', { name: 'Clear glass' }).click();
    await slotList(page).getByRole('button', { name: /^End crystal Minecraft's own$/ }).waitFor();
    assert.equal(await putInGame(page).isDisabled(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps a texture pick under "Your picks" once the search is cleared', async () => {
    const { page, problems } = await openStudio();
    const search = page.getByRole('searchbox', { name: 'Find any block or item' });
    await search.fill('sword');
    await slotList(page).getByRole('heading', { name: 'Every block and item' }).waitFor();
    // The fixed Swords slot matches at once; the texture hits follow.
    await slotList(page).getByRole('button', { name: /^Swords/ }).waitFor();
    await slotList(page).getByRole('button', { name: /^diamond sword/ }).click();
    await panel(page, 'diamond sword').getByRole('button', { name: 'Colour #ff4d4d' }).click();
    await slotList(page).getByRole('button', { name: /^diamond sword colour$/ }).first().waitFor();

    await search.fill('');
    await slotList(page).getByRole('heading', { name: 'Your picks' }).waitFor();
    assert.equal(await slotList(page).getByRole('heading', { name: 'Every block and item' }).count(), 0);
    const headings = await slotList(page).getByRole('heading').allInnerTexts();
    assert.equal(headings[0].toLowerCase(), 'your picks');
    await slotList(page).getByRole('button', { name: /^diamond sword colour$/ }).waitFor();
    await page.screenshot({ path: screenshotPath('studio.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('ignores a second pack pressed while the first is fetched', async (t) => {
    const { page, problems } = await openStudio();
    const crystal = panel(page, 'End crystal');
    const crisp = crystal.getByTitle('Use Crisp PvP for End crystal');
    const lowFire = crystal.getByTitle('Use Low Fire for End crystal');
    // The fetch stands still while the test presses the second pack: on a busy
    // machine it could otherwise end in between, and the press would count.
    await stopClock(t, page);
    await crisp.click();
    await crystal.getByLabel('Fetching').waitFor();
    assert.equal(await lowFire.isDisabled(), true);
    await lowFire.click({ force: true });
    await page.clock.resume();
    await slotList(page).getByRole('button', { name: /^End crystal Crisp PvP$/ }).waitFor();
    await crystal.getByText('This pack also has Totem of Undying, Swords, Fire.').waitFor();
    await crystal.locator('[title="Use Low Fire for End crystal"]:enabled').waitFor();
    // Fetched once: its line now says what it has for the slot selected.
    await crystal.getByText('Has end crystal').waitFor();
    await slotList(page).getByRole('button', { name: /^Glowstone/ }).click();
    await panel(page, 'Glowstone').getByText('No glowstone').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});
