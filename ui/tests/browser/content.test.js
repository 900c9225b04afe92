import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, openFromLibrary, screenshotPath, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openTab(tab) {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await openFromLibrary(page, 'Everyday Optimized');
  await page.getByRole('heading', { name: 'Everyday Optimized', level: 1 }).waitFor();
  await page.getByRole('tab', { name: tab }).click();
  return { page, problems };
}

describe('content, files and browse on the preview back end', () => {
  it('drops a frozen mod from the updates on offer', async () => {
    const { page, problems } = await openTab('Content');
    const table = page.getByRole('table', { name: 'Installed content' });
    await table.getByRole('row').nth(8).waitFor();
    const tabs = page.getByRole('tablist', { name: 'Content type' }).getByRole('tab');
    assert.deepEqual(await tabs.allInnerTexts(), ['All 8', 'Mods 7', 'Resource packs 1', 'Shaders 0']);

    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByRole('button', { name: 'Update all (1)' }).waitFor();
    const badge = table.getByRole('button', { name: 'Update to mc1.21.11-0.8.15-fabric' });
    await badge.waitFor();
    await page.screenshot({ path: screenshotPath('content-tab.png') });

    await page.getByRole('button', { name: 'More for Sodium' }).click();
    await page.getByRole('menuitem', { name: 'Freeze version' }).click();
    await table.getByText('Frozen', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Up to date' }).waitFor();
    assert.equal(await badge.count(), 0);
    assert.equal(await page.getByRole('button', { name: /^Update all/ }).count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the mods on screen until the worlds arrive, and offers adding only where it fits', async () => {
    const { page, problems } = await openTab('Files');
    const side = page.getByRole('navigation', { name: 'Instance folders' });
    const entries = page.getByRole('list', { name: 'Entries' });
    await entries.getByText('sodium-fabric-0.8.14+mc1.21.11.jar').waitFor();
    await page.getByText('Fabric mods. Turn them on and off in Content. · 8.4 MB').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Add files' }).count(), 1);

    // That the mods stay until the worlds arrive is checked on the scripted shell,
    // which holds the reply; here the reply's delay could pass before any check.
    await side.getByRole('button', { name: /Worlds/ }).click();
    await entries.getByText('Riverside').waitFor();
    assert.equal(await entries.getByText('sodium-fabric-0.8.14+mc1.21.11.jar').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Add files' }).count(), 1);

    await side.getByRole('button', { name: /Config/ }).click();
    await page.getByRole('heading', { name: 'Config' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Add files' }).count(), 0);

    const trash = page.getByRole('button', { name: /^Move .* to the Trash$/ });
    await trash.first().waitFor();
    await trash.first().click();
    await page.getByRole('button', { name: 'To Trash?' }).waitFor();
    await trash.first().click();
    assert.equal(await page.getByRole('button', { name: 'To Trash?' }).count(), 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('opens Browse from the Content tab with six hits for its instance', async () => {
    const { page, problems } = await openTab('Content');
    await page.getByRole('button', { name: 'Add content' }).first().click();
    await page.getByRole('heading', { name: 'Browse', level: 1 }).waitFor();
    const results = page.getByRole('list', { name: 'Results' });
    await results.getByRole('listitem').nth(5).waitFor();
    assert.equal(await results.getByRole('listitem').count(), 6);
    await page.getByText('4.1k results for Minecraft 1.21.11 with Fabric').waitFor();
    assert.equal(await page.getByLabel('Install into').inputValue(), 'everyday');
    // Sodium is in the instance already; Pocket Atlas is not.
    await results.getByRole('listitem').filter({ hasText: 'Sodium' }).getByText('Installed').waitFor();
    await results.getByRole('listitem').filter({ hasText: 'Pocket Atlas' }).getByRole('button', { name: 'Install' }).waitFor();
    const pager = page.getByRole('navigation', { name: 'Pages' });
    assert.deepEqual(await pager.locator('button:not([aria-label]), .gap').allInnerTexts(), ['1', '2', '3', '…', '207']);
    await page.screenshot({ path: screenshotPath('browse.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
