import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, drawn, screenshotPath, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openPage({ colorScheme = 'dark', query = '' } = {}) {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.emulateMedia({ colorScheme });
  await page.goto(env.server.url + query);
  return { page, problems };
}

const palette = (page) =>
  page.evaluate(() => ({
    theme: document.documentElement.dataset.theme ?? null,
    background: getComputedStyle(document.body).backgroundColor,
    text: getComputedStyle(document.body).color,
  }));

// The later screens' style sheet comes once start-up is over.
const laterStylesIn = (page) =>
  page.waitForFunction(() => [...document.styleSheets].some((sheet) => /\/later-[^/]*\.css$/.test(sheet.href ?? '')));

const railLabels = ['Library', 'Browse', 'Skins', 'Studio', 'Shots', 'Music', 'Friends', 'Settings'];

describe('the frame on the preview back end', () => {
  it('shows the rail in order with the current page, the preview badge and the account', async () => {
    const { page, problems } = await openPage();
    const rail = page.getByRole('navigation', { name: 'Main' });
    await page.getByText('3 instances').waitFor();

    const items = rail.locator('.items button');
    assert.deepEqual(await items.allInnerTexts(), railLabels);
    assert.equal(await rail.locator('[aria-current="page"]').innerText(), 'Library');
    assert.equal(await page.getByText('Preview', { exact: true }).getAttribute('title'), 'Browser preview with made-up data');
    assert.equal(await rail.getByTitle('Corvanel Client').getByRole('img', { name: 'Corvanel Client' }).count(), 1);
    const account = page.getByRole('button', { name: 'Switch account' });
    assert.equal(await account.getAttribute('title'), 'Playing as Quillmoth');
    assert.equal(await account.getAttribute('aria-haspopup'), 'menu');
    assert.equal(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check('700 30px Geologica'))), true);

    await items.filter({ hasText: 'Settings' }).click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    assert.equal(await rail.locator('[aria-current="page"]').innerText(), 'Settings');

    await account.click();
    const menu = page.getByRole('menu', { name: 'Accounts' });
    await menu.waitFor();
    const entries = menu.getByRole('menuitemradio');
    assert.deepEqual(await entries.locator('.who').allInnerTexts(), ['Quillmoth\nMicrosoft account', 'Tidewren\nMicrosoft account']);
    assert.equal(await entries.first().getAttribute('aria-checked'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'menuitemradio');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    await account.click();
    await menu.waitFor();
    await page.mouse.click(700, 400);
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('writes the first screen in its own cut of the typeface, then takes the full face and the later styles', async () => {
    const { page, problems } = await openPage();
    await page.getByText('3 instances').waitFor();
    const uncovered = await page.evaluate(() => {
      const start = [...document.fonts].find((face) => face.family.replace(/"/g, '') === 'Geologica Start');
      const ranges = start.unicodeRange.split(',').map((range) => {
        const [from, to = from] = range.trim().replace(/^U\+/i, '').split('-');
        return [parseInt(from, 16), parseInt(to, 16)];
      });
      const drawn = [document.body.innerText, ...[...document.querySelectorAll('[placeholder]')].map((el) => el.placeholder)];
      const missing = new Set();
      for (const char of drawn.join('').replace(/\s/g, ''))
        if (!ranges.some(([from, to]) => char.codePointAt(0) >= from && char.codePointAt(0) <= to)) missing.add(char);
      return { status: start.status, missing: [...missing] };
    });
    // A character missing here is drawn in another typeface until the full face comes:
    // add it to scripts/start-font.sh and to the face's range in fonts.css.
    assert.deepEqual(uncovered, { status: 'loaded', missing: [] });
    await page.waitForFunction(() =>
      [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'Geologica' && face.status === 'loaded'),
    );
    await laterStylesIn(page);
    assert.equal(await page.evaluate(() => document.fonts.check('700 30px Geologica')), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  for (const [scheme, theme, expected] of [
    ['dark', null, { theme: 'dark', background: 'rgb(23, 24, 29)', text: 'rgb(236, 232, 224)' }],
    ['dark', 'oled', { theme: 'oled', background: 'rgb(0, 0, 0)', text: 'rgb(236, 232, 224)' }],
    ['light', null, { theme: 'light', background: 'rgb(244, 242, 237)', text: 'rgb(28, 29, 35)' }],
  ]) {
    it(`draws the frame in ${theme ?? scheme}`, async () => {
      const { page, problems } = await openPage({ colorScheme: scheme });
      await page.getByText('3 instances').waitFor();
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, scheme);
      if (theme) await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
      assert.deepEqual(await palette(page), expected);
      await page.screenshot({ path: screenshotPath(`frame-${theme ?? scheme}.png`) });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  it('follows the desktop preference while the setting is "system"', async () => {
    const { page, problems } = await openPage({ colorScheme: 'light' });
    await page.getByText('3 instances').waitFor();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('holds a first start at the terms gate until they are accepted', async () => {
    const { page, problems } = await openPage({ query: '?terms' });
    const gate = page.getByRole('dialog', { name: 'Before you start' });
    await gate.waitFor();
    await gate.getByText('Corvanel is free, with no ads and no tracking.', { exact: false }).waitFor();
    assert.equal(await gate.getByRole('tab', { name: 'User agreement' }).getAttribute('aria-selected'), 'true');
    await gate.getByRole('heading', { name: 'What Corvanel is' }).waitFor();
    await gate.getByText('Version of 2026-10-25').waitFor();
    await gate.getByRole('tab', { name: 'Privacy' }).click();
    await gate.getByRole('heading', { name: 'On your computer' }).waitFor();
    assert.deepEqual(await gate.locator('footer button').allInnerTexts(), ['Quit', 'Accept and continue']);
    await page.screenshot({ path: screenshotPath('terms-gate.png') });

    await page.keyboard.press('Escape');
    await drawn(page);
    assert.equal(await gate.isVisible(), true);

    await gate.getByRole('button', { name: 'Accept and continue' }).click();
    await gate.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('design tokens and shared classes', () => {
  it('draws the shared classes and the three themes as specified', async () => {
    const { page, problems } = await openPage();
    await page.getByText('3 instances').waitFor();
    await laterStylesIn(page);

    const looks = await page.evaluate(() => {
      const root = document.documentElement;
      const add = (html) => {
        const holder = document.createElement('div');
        holder.innerHTML = html;
        document.body.append(holder);
        return holder.firstElementChild;
      };
      const disabledButton = add('<button class="btn primary" disabled>Play</button>');
      const disabledSwitch = add('<button class="switch" role="switch" aria-checked="true" disabled></button>');
      const style = (el) => getComputedStyle(el);
      const token = (name) => style(root).getPropertyValue(name).trim();
      const themed = (theme) => {
        if (theme) root.dataset.theme = theme;
        else delete root.dataset.theme;
        return { slate1: token('--slate-1'), ink1: token('--ink-1'), fill: token('--cv-fill'), backdrop: token('--backdrop') };
      };
      return {
        button: [style(disabledButton).opacity, style(disabledButton).cursor, style(disabledButton).height],
        switch: [style(disabledSwitch).opacity, style(disabledSwitch).backgroundColor],
        none: themed(null),
        oled: themed('oled'),
        light: themed('light'),
      };
    });

    assert.deepEqual(looks.button, ['0.45', 'default', '36px']);
    assert.deepEqual(looks.switch, ['0.45', 'rgb(123, 68, 214)']);
    assert.deepEqual(looks.none, { slate1: '#17181d', ink1: '#ece8e0', fill: '#7b44d6', backdrop: '#08090c9e' });
    assert.deepEqual(looks.oled, { slate1: '#000', ink1: '#ece8e0', fill: '#7b44d6', backdrop: '#000000b8' });
    assert.deepEqual(looks.light, { slate1: '#f4f2ed', ink1: '#1c1d23', fill: '#7340cc', backdrop: '#1e1a2852' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
