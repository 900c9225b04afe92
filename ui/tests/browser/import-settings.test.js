import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, screenshotPath, textColour, tokenColour, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser(({ server, chrome }) =>
  chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url }),
);

async function openPreview() {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await page.getByRole('link', { name: 'Open Everyday Optimized' }).waitFor();
  return { page, problems };
}

const rail = (page, label) => page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: label });

describe('import, screenshots, cleaner and settings on the preview back end', () => {
  it('goes from the sources to a source’s options and back', async () => {
    const { page, problems } = await openPreview();
    await page.getByRole('button', { name: 'New instance' }).first().click();
    await page.getByRole('button', { name: /From other launchers/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Import from another launcher' });
    await dialog.getByRole('button', { name: /Tech Tinkering/ }).waitFor();
    assert.deepEqual(await dialog.locator('.facts').allInnerTexts(), [
      '1.21.11 · 18 mods · 1 world',
      '1.21.8 · 96 mods',
      '1.21.11 · 0 mods · 2 worlds · 3 packs',
    ]);

    await dialog.getByRole('button', { name: /Tech Tinkering/ }).click();
    const options = page.getByRole('dialog', { name: 'Import' });
    assert.equal(await options.getByLabel('Name').inputValue(), 'Tech Tinkering');
    assert.equal(await options.getByLabel('Minecraft').inputValue(), '1.21.11');
    await options.getByText('It was 1.21.8. Mods found on Modrinth are installed in their 1.21.11 build').waitFor();
    assert.equal(await options.getByRole('checkbox', { name: /Shader packs/ }).isDisabled(), true);
    assert.equal(await options.getByRole('checkbox', { name: /Screenshots/ }).isChecked(), false);
    await page.screenshot({ path: screenshotPath('import-options.png') });

    await options.getByRole('button', { name: 'Sources' }).click();
    await dialog.getByRole('button', { name: /\.minecraft/ }).click();
    await options.getByText('Worlds (copied; the originals stay where they are)').waitFor();
    assert.equal(await options.getByRole('checkbox', { name: 'Speedrun 2' }).isChecked(), false);
    assert.equal(await options.getByRole('checkbox', { name: /^Mods/ }).isDisabled(), true);
    const note = options.getByText('No mod loader here: only worlds, packs and settings come over.');
    assert.equal(await textColour(note), await tokenColour(page, '--copper'));
    await options.getByRole('button', { name: 'Cancel' }).click();
    await options.waitFor({ state: 'hidden' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('steps through screenshots in the viewer and stops at both ends, within the filter', async () => {
    const { page, problems } = await openPreview();
    await rail(page, 'Shots').click();
    const figures = page.locator('figure');
    await figures.first().waitFor();
    assert.equal(await figures.count(), 6);
    await page.getByLabel('Instance').selectOption({ label: 'Everyday Optimized' });
    assert.equal(await figures.count(), 4);
    // The preview's pictures are not PNGs: each is drawn and encoded.
    await figures.first().getByRole('button', { name: 'Copy image' }).click();
    await page.getByRole('status').filter({ hasText: 'Copied to the clipboard' }).waitFor();

    const files = await page.locator('figure button.open').evaluateAll((buttons) => buttons.map((b) => b.ariaLabel.slice(5)));
    await page.getByRole('button', { name: 'Open ' + files[0] }).click();
    const viewer = page.getByRole('dialog', { name: files[0] });
    await viewer.waitFor();
    assert.equal(await viewer.getByRole('button', { name: 'Previous' }).count(), 0);
    await page.keyboard.press('ArrowLeft');
    await viewer.waitFor();
    for (let i = 1; i < files.length; i++) {
      await page.keyboard.press('ArrowRight');
      await page.getByRole('dialog', { name: files[i] }).waitFor();
    }
    await page.keyboard.press('ArrowRight');
    const last = page.getByRole('dialog', { name: files.at(-1) });
    await last.waitFor();
    assert.equal(await last.getByRole('button', { name: 'Next' }).count(), 0);
    await last.getByText('Everyday Optimized ·').waitFor();
    await page.keyboard.press('Escape');
    await last.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('lists the cleaner’s groups, confirms what goes for good, and reports what was freed', async () => {
    const { page, problems } = await openPreview();
    await rail(page, 'Settings').click();
    await page.getByRole('button', { name: 'Free up space…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Free up space' });
    await dialog.getByText('The launcher’s folder holds').or(dialog.getByText("The launcher's folder holds")).waitFor();
    const boxes = dialog.getByRole('checkbox');
    assert.equal(await boxes.count(), 5);
    assert.deepEqual(
      await Promise.all([0, 1, 2, 3, 4].map((i) => boxes.nth(i).isChecked())),
      [true, true, false, true, true],
    );
    assert.equal(await boxes.nth(2).isDisabled(), true);
    await dialog.getByText('Nothing', { exact: true }).waitFor();
    await boxes.nth(3).uncheck();
    await dialog.getByRole('button', { name: 'Remove 425 MB' }).click();
    await dialog.getByText('Deleted for good, not moved to the Trash.').waitFor();
    assert.deepEqual(await dialog.locator('.confirm li').allInnerTexts(), [
      'Old game versions: 4 files, 210 MB',
      'Unused libraries: 57 files, 86 MB',
      'Old logs: 88 files, 129 MB',
    ]);
    await dialog.getByRole('button', { name: 'Back' }).click();
    await dialog.getByRole('button', { name: 'Remove 425 MB' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await dialog.getByText('Freed 274 MB.').waitFor();
    await dialog.getByRole('button', { name: 'Nothing to remove' }).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Nothing to remove' }).isDisabled(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps "Server name" from being pressed while the Discord status is off', async () => {
    const { page, problems } = await openPreview();
    await rail(page, 'Settings').click();
    const status = page.getByRole('switch', { name: 'Show what you play as your Discord status' });
    const server = page.getByRole('switch', { name: 'Show the server address in your Discord status' });
    assert.equal(await server.getAttribute('aria-checked'), 'true');
    await status.click();
    assert.equal(await status.getAttribute('aria-checked'), 'false');
    assert.equal(await server.isDisabled(), true);
    assert.equal(await server.getAttribute('aria-checked'), 'true');
    await page.getByRole('radio', { name: 'Same as system' }).waitFor();
    await page.screenshot({ path: screenshotPath('settings.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
