import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell, shellDefaults } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';
import { serveSongs, track } from './sounds.js';

const env = withPreviewBrowser();

const alpha = {
  id: 'alpha', name: 'Alpha', minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1,
  last_played_ms: null, last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null,
  corvanel_client: true, client_available: true, mod_count: 0, icons: [], running: false, playtime_ms: 0,
  icon_path: null, window_mode: 'windowed', gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false,
  path: '/data/instances/alpha',
};
const detail = {
  ...alpha, java_version: '21.0.12.1', fast_java: false, java_path: '/java', dir: alpha.path, graphics_preset: null,
  fps_results: [], mods_backups: [],
};

// Every element (and its ::before and ::after) that has an animation, whether it is
// still playing or has ended: "name on tag.class".
const animated = (page) =>
  page.evaluate(() => {
    const found = [];
    for (const element of document.querySelectorAll('*')) {
      for (const pseudo of [null, '::before', '::after']) {
        const name = getComputedStyle(element, pseudo).animationName;
        if (name && name !== 'none') {
          found.push(`${name} on ${element.tagName.toLowerCase()}.${[...element.classList].join('.')}${pseudo ?? ''}`);
        }
      }
    }
    return found;
  });

async function openStill(script) {
  const opened = await openWithShell(env.chrome.context, env.server.url, script);
  await opened.page.emulateMedia({ reducedMotion: 'reduce' });
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
}

describe('reduced motion in the shell', () => {
  it('plays no animation anywhere when the system asks for reduced motion', async () => {
    const gated = await openStill({ replies: { get_settings: { ...shellDefaults.get_settings, accepted_terms: '' } } });
    await gated.page.getByRole('dialog').getByRole('button', { name: /Accept/ }).waitFor();
    assert.deepEqual(await animated(gated.page), [], 'the terms gate');
    await gated.page.close();

    const lengths = { '/m/Alpha.wav': 30 };
    const { page, problems } = await openStill({
      replies: { list_instances: [alpha], get_instance: detail, music_library: { folders: ['/m'], tracks: [track('Alpha', 30)] } },
      hold: ['spotify_search'],
    });
    await serveSongs(page, lengths);
    const still = async (what) => assert.deepEqual(await animated(page), [], what);

    await page.locator('.rail img.glyph').waitFor();
    await still('the rail and the Library');

    await page.locator('article.card .body').click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    await still('a context menu');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Switch account' }).click();
    await page.getByRole('menu', { name: 'Accounts' }).waitFor();
    await still('the account menu');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'New instance' }).first().click();
    await page.getByRole('dialog', { name: 'New instance' }).waitFor();
    await still('a dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'New instance' }).waitFor({ state: 'hidden' });

    await shell.emit(page, 'task-progress', { id: 'task-1', label: 'Creating Sky', stage: '', done: 0, total: 0, bytes: 0 });
    await shell.emit(page, 'game-state', { id: 'alpha', state: 'starting', code: null, error: null, crash: null });
    await shell.emit(page, 'game-mark', { id: 'alpha', name: 'spawned', ms: 160 });
    await page.locator('.indeterminate').waitFor();
    await page.getByRole('region', { name: 'Game status' }).getByText('Alpha').waitFor();
    await still('a task without a total and a game starting');

    await page.getByRole('link', { name: 'Open Alpha' }).click();
    await page.getByRole('button', { name: 'Instance settings' }).click();
    await page.getByRole('dialog', { name: 'Alpha settings' }).waitFor();
    await still('the instance page and its settings sheet');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Alpha settings' }).waitFor({ state: 'hidden' });

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Music', exact: true }).click();
    await page.getByRole('navigation', { name: 'Your library' }).getByRole('button', { name: /All songs/ }).click();
    await page.getByTitle('Play Alpha').click();
    await page.getByRole('img', { name: 'Playing' }).waitFor();
    await still('the playing song');
    const search = page.getByPlaceholder(/What do you want to play/);
    await search.fill('harbour');
    await search.press('Enter');
    await page.getByLabel('Searching').waitFor();
    await still('a search under way');

    // The same page without the request does move: the probe sees animations.
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    const moving = await animated(page);
    assert.ok(moving.some((line) => line.startsWith('spin on svg')), moving.join('\n'));
    await shell.release(page, 'spotify_search', { value: null });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
