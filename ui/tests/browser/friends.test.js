import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, screenshotPath, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

// The Friends screen on the preview back end and its samples.
async function openFriends() {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await page.getByText('3 instances').waitFor();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Friends' }).click();
  await page.getByRole('heading', { name: 'Friends', level: 1 }).waitFor();
  await page.getByText('Marrowfinch').first().waitFor();
  return { page, problems };
}

const status = (page) => page.locator('section.page > [role=status]');
const friendsSection = (page) => page.getByRole('region', { name: 'Friends' });

describe('the Friends screen on the preview back end', () => {
  it('lists requests, friends with the online count, shares and sent requests', async () => {
    const { page, problems } = await openFriends();
    assert.equal(await friendsSection(page).locator('h2 .count').innerText(), '1 online · 2');
    assert.equal(await page.getByText('Online with Corvanel').count(), 1);
    assert.match(await page.getByText(/^Last seen /).innerText(), /^Last seen (yesterday|\d+ days ago)$/);
    const shared = page.getByRole('region', { name: 'Shared with you' });
    assert.match(await shared.getByText(/^Modpack · 24 mods · Minecraft 1\.21\.11 · from Marrowfinch · /).innerText(), /3h ago$/);
    assert.equal(await shared.getByText(/^Resource pack · from Lumenhollow · (yesterday|\d+h ago)$/).count(), 1);
    assert.equal(await shared.getByRole('combobox', { name: 'Instance to add it to' }).count(), 1);
    assert.equal(await page.getByRole('region', { name: 'Requests' }).getByText('Pebblewick').count(), 1);
    assert.match(await page.getByRole('region', { name: 'Sent requests' }).innerText(), /Ashgrove_77\s+waiting · /);
    await page.screenshot({ path: screenshotPath('friends.png'), fullPage: true });
    assert.deepEqual(problems, []);
  });

  it('arms one remove at a time, with no time limit', async () => {
    const { page, problems } = await openFriends();
    // The page's timers from here on run on the test's clock.
    await page.clock.install();
    await page.getByRole('button', { name: 'Remove Marrowfinch' }).click();
    await page.getByRole('button', { name: 'Remove Marrowfinch?' }).waitFor();
    await page.getByRole('button', { name: 'Remove Lumenhollow' }).click();
    await page.getByRole('button', { name: 'Remove Lumenhollow?' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Remove Marrowfinch?' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Remove Marrowfinch', exact: true }).count(), 1);
    // Longer than the usual arming time of destructive buttons.
    await page.clock.runFor(3400);
    assert.equal(await page.getByRole('button', { name: 'Remove Lumenhollow?' }).count(), 1);
    await page.getByRole('button', { name: 'Remove Lumenhollow?' }).click();
    await status(page).filter({ hasText: 'Removed Lumenhollow.' }).waitFor();
    assert.deepEqual(problems, []);
  });

  it('takes at most 16 characters and no name of spaces only', async () => {
    const { page, problems } = await openFriends();
    const field = page.getByRole('textbox', { name: "Friend's Minecraft name" });
    const add = page.getByRole('button', { name: 'Add friend' });
    assert.equal(await add.isDisabled(), true);
    await field.pressSequentially('   ');
    assert.equal(await add.isDisabled(), true);
    await field.fill('');
    await field.pressSequentially('Abcdefghijklmnopq');
    assert.equal(await field.inputValue(), 'Abcdefghijklmnop');
    await field.fill(' Quillmoth ');
    await add.click();
    await status(page).filter({ hasText: 'Request sent to Quillmoth.' }).waitFor();
    assert.equal(await field.inputValue(), '');
    assert.deepEqual(problems, []);
  });

  it('shares from the chosen instance and keeps it for the next opening', async () => {
    const { page, problems } = await openFriends();
    await page.getByRole('button', { name: 'Share' }).first().click();
    const share = page.getByRole('combobox', { name: 'Share' });
    const from = page.getByRole('combobox', { name: 'From' });
    assert.equal(await from.locator('option:checked').innerText(), 'Everyday Optimized (1.21.11)');
    await from.selectOption('skyward-pack');
    await share.locator('option', { hasText: 'Resource pack: Clean Glass' }).waitFor({ state: 'attached' });
    await share.selectOption('pack:Clean Glass.zip');
    await page.getByRole('button', { name: 'Send to Marrowfinch' }).click();
    await status(page).filter({ hasText: 'Shared with Marrowfinch.' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Send to Marrowfinch' }).count(), 0);
    await page.getByRole('button', { name: 'Share' }).first().click();
    assert.equal(await from.locator('option:checked').innerText(), 'Skyward Adventures (26.3)');
    await share.locator('option', { hasText: 'Resource pack: Clean Glass' }).waitFor({ state: 'attached' });
    assert.equal(await share.inputValue(), 'pack:Clean Glass.zip');
    assert.deepEqual(problems, []);
  });
});
