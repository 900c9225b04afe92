import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, screenshotPath, startBrowser, startPreviewServer } from './harness.js';

let server;
let chrome;

before(async () => {
  server = await startPreviewServer();
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.stop();
  await server?.stop();
});

async function openPage({ colorScheme = 'dark', initScript } = {}) {
  const page = await chrome.context.newPage();
  page.setDefaultTimeout(8000);
  const problems = collectProblems(page);
  await page.emulateMedia({ colorScheme });
  if (initScript) await page.addInitScript(initScript);
  await page.goto(server.url);
  return { page, problems };
}

const palette = (page) =>
  page.evaluate(() => ({
    theme: document.documentElement.dataset.theme ?? null,
    background: getComputedStyle(document.body).backgroundColor,
    text: getComputedStyle(document.body).color,
  }));

describe('start screen in a plain browser', { timeout: 30_000 }, () => {
  it('runs on the preview back end in the dark palette', async () => {
    const { page, problems } = await openPage();
    await page.getByTestId('version').filter({ hasText: 'Version 0.1.0' }).waitFor();

    assert.deepEqual(await palette(page), { theme: 'dark', background: 'rgb(23, 24, 29)', text: 'rgb(236, 232, 224)' });
    assert.equal(await page.getByText('Preview', { exact: true }).getAttribute('title'), 'Browser preview with made-up data');
    await page.getByText('3 instances').waitFor();
    await page.getByText('Quillmoth').waitFor();
    assert.equal(await page.evaluate(async () => (await document.fonts.ready, document.fonts.check('700 30px Geologica'))), true);

    await page.screenshot({ path: screenshotPath('start-dark.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('follows a light desktop preference while the setting is "system"', async () => {
    const { page, problems } = await openPage({ colorScheme: 'light' });
    // Start-up follows the desktop once the instances are listed.
    await page.getByText('3 instances').waitFor();
    assert.deepEqual(await palette(page), { theme: 'light', background: 'rgb(244, 242, 237)', text: 'rgb(28, 29, 35)' });
    await page.screenshot({ path: screenshotPath('start-light.png') });

    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('design tokens and shared classes', { timeout: 30_000 }, () => {
  it('draws the shared classes and the three themes as specified', async () => {
    const { page, problems } = await openPage();
    await page.getByText('3 instances').waitFor();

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

// A stand-in shell bridge: a back end that has only app_info, as early builds do. Like
// the shell it takes only what can be cloned (a Proxy fails the call here, where the
// window would hang) and rejects a command it lacks with an Error of that kind.
function earlyShell() {
  const sent = [];
  window.__corvanelSent = sent;
  const failure = (message, kind) => Object.assign(new Error(message), { kind, toString: () => message });
  window.__CORVANEL__ = {
    invoke(cmd, args) {
      structuredClone(args);
      sent.push(cmd);
      if (cmd === 'app_info') return Promise.resolve({ version: '1.0.5', data_dir: '/data', client_versions: [] });
      if (cmd.startsWith('plugin:')) return Promise.resolve(null);
      return Promise.reject(failure(`Command ${cmd} not found`, 'unknown_command'));
    },
    listen(event) {
      sent.push('listen ' + event);
      return Promise.resolve(() => {});
    },
    assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
  };
}

describe('start screen in the shell', { timeout: 30_000 }, () => {
  it('sends app_ready once, last, even when most commands are missing', async () => {
    const { page, problems } = await openPage({ initScript: earlyShell });
    await page.getByText('Version 1.0.5').waitFor();
    await page.waitForFunction(() => window.__corvanelSent.includes('app_ready'));
    await page.waitForTimeout(100);

    const sent = await page.evaluate(() => window.__corvanelSent.filter((s) => !s.startsWith('listen')));
    assert.deepEqual(sent, [
      'app_info', 'get_settings', 'list_accounts',
      'plugin:window|set_theme', 'plugin:window|set_background_color',
      'list_instances', 'app_ready',
    ]);
    assert.equal(await page.getByText('Preview', { exact: true }).count(), 0);
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
