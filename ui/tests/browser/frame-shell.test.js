import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell, shellDefaults } from './fake-shell.js';
import { screenshotPath, stopClock, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

const open = (script) => openWithShell(env.chrome.context, env.server.url, script);

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 0, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});

const starting = (id) => ({ id, state: 'starting', code: null, error: null, crash: null });
const statusBar = (page) => page.getByRole('region', { name: 'Game status' });

describe('start-up in the shell', () => {
  it('subscribes, asks the three and the instance list together, then sends app_ready once', async () => {
    const settings = { accepted_terms: '2026-10-25/2026-10-25', theme: 'light', check_updates: false };
    const { page, problems } = await open({ replies: { get_settings: settings, list_instances: [card('a', 'Alpha')] } });
    await shell.waitFor(page, 'app_ready');
    await shell.settle(page);
    // The Library's Jump in section lists on its own once the page shows, and the
    // now-playing dock polls other players on its own.
    const own = new Set(['jump_in', 'media_now']);
    const commands = (await shell.commands(page)).filter((c) => !c.startsWith('plugin:event') && !own.has(c));
    assert.deepEqual(commands, [
      'app_info', 'get_settings', 'list_accounts', 'list_instances',
      'plugin:window|set_theme', 'plugin:window|set_background_color',
      'app_ready',
    ]);
    assert.equal(await page.getByText('Preview', { exact: true }).count(), 0);
    assert.equal(await page.getByRole('alert').count(), 0);
    await page.getByText('1 instance', { exact: true }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('draws its first frame from the replies the shell carried in and asks for none of them', async () => {
    const startup = ['app_info', 'get_settings', 'list_accounts', 'list_instances'];
    // A call of any of the four would wait for ever: the page must not need one.
    const { page, problems } = await open({
      carried: { ...shellDefaults, list_instances: [card('a', 'Alpha')] },
      hold: startup,
    });
    await shell.waitFor(page, 'app_ready');
    await shell.settle(page);
    const commands = await shell.commands(page);
    assert.deepEqual(commands.filter((c) => startup.includes(c)), []);
    assert.deepEqual(await page.evaluate(() => window.__shell.taken), startup);
    assert.equal(commands.filter((c) => c === 'app_ready').length, 1);
    assert.match(await page.evaluate(() => window.__shell.firstFrame), /1 instance/);
    await page.getByText('Alpha').first().waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("sends app_ready without waiting for the subscriptions' replies, and hears events once they come", async () => {
    const { page, problems } = await open({ carried: { ...shellDefaults }, holdListens: true });
    await shell.waitFor(page, 'app_ready');
    assert.ok((await page.evaluate(() => window.__shell.heldListens())) > 0);
    await page.evaluate(() => window.__shell.releaseListens());
    await shell.settle(page);
    await shell.emit(page, 'task-progress', { id: 'task-1', label: 'Creating Sky', stage: 'Checking', done: 1, total: 4, bytes: 0 });
    await page.getByRole('region', { name: 'Tasks' }).getByText('Creating Sky').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('stops at a failed get_settings: the error line, no listing, no app_ready, no gate', async () => {
    const { page, problems } = await open({
      failures: { get_settings: 'read /data/settings.json: permission denied' },
      replies: { list_instances: [card('a', 'Alpha')] },
    });
    await page.getByRole('alert').filter({ hasText: 'read /data/settings.json: permission denied' }).waitFor();
    await shell.settle(page);
    const commands = await shell.commands(page);
    assert.equal(await page.getByText('Alpha').count(), 0);
    assert.ok(!commands.includes('app_ready'), commands.join());
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme ?? null), null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('brings the now-playing dock and the music store only once start-up is over, even a failed one', async () => {
    // The dock asks what other players play; the music store subscribes to the game's controls.
    const started = () => window.__shell.commands().includes('media_now') && window.__shell.listeners('music-control') > 0;

    const held = await open({ hold: ['list_instances'] });
    await shell.settle(held.page);
    assert.equal(await held.page.evaluate(started), false);
    await shell.release(held.page, 'list_instances', { value: [] });
    await shell.waitFor(held.page, 'app_ready');
    await held.page.waitForFunction(started);
    assert.deepEqual(held.problems, []);
    await held.page.close();

    const failed = await open({ failures: { app_info: 'the back end did not start' } });
    await failed.page.getByRole('alert').filter({ hasText: 'the back end did not start' }).waitFor();
    await failed.page.waitForFunction(started);
    assert.deepEqual(failed.problems, []);
    await failed.page.close();
  });

  it('shows the Settings screen for a page name it does not know', async () => {
    const { page, problems } = await open();
    await shell.waitFor(page, 'app_ready');
    // The page's own store, taken from the interface's script: no control of the page
    // leads to a name it does not know.
    const went = await page.evaluate(async () => {
      const entry = await import(document.querySelector('script[type="module"]').src);
      const store = Object.values(entry).find((value) => typeof value?.go === 'function' && 'page' in value);
      store?.go({ name: 'nowhere' });
      return Boolean(store);
    });
    assert.ok(went, 'the store is among the script\'s exports');
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    await page.getByRole('heading', { name: 'Appearance', level: 2 }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('update banner and account menu', () => {
  it('offers the update, shows a failed install and hides on "Later"', async () => {
    const settings = { accepted_terms: '2026-10-25/2026-10-25', theme: 'dark', check_updates: true };
    const { page, problems } = await open({
      replies: { get_settings: settings, check_update: { current: '1.0.5', version: '1.0.6', notes: null, channel: 'stable' } },
      failures: { install_update: 'The update was not installed: timed out. The current version keeps working.' },
      hold: ['install_update'],
    });
    const banner = page.getByRole('status').filter({ hasText: 'is ready to install' });
    await banner.waitFor();
    assert.equal(
      (await banner.locator('p').innerText()).trim(),
      'Corvanel Client 1.0.6 is ready to install (you have 1.0.5).',
    );
    await banner.getByRole('button', { name: 'Update and restart' }).click();
    await banner.getByRole('button', { name: 'Installing…' }).waitFor();
    assert.equal(await banner.getByRole('button', { name: 'Installing…' }).isDisabled(), true);
    assert.deepEqual(await shell.argsOf(page, 'install_update'), [{ tag: null }]);
    await shell.release(page, 'install_update', { error: 'The update was not installed: timed out. The current version keeps working.' });
    await banner.getByText('The update was not installed: timed out.', { exact: false }).waitFor();
    assert.equal(await banner.getByRole('button', { name: 'Update and restart' }).isEnabled(), true);

    await banner.getByRole('button', { name: 'Later' }).click();
    await banner.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the menu open with the failure text of a switch or a sign-in', async () => {
    const accounts = [
      { uuid: 'u1', name: 'Quillmoth', skin_url: null, active: true },
      { uuid: 'u2', name: 'Tidewren', skin_url: '/missing-skin.png', active: false },
    ];
    const { page, problems } = await open({
      replies: { list_accounts: accounts },
      failures: { set_active_account: 'That account is no longer signed in.', add_account: 'Sign-in is not available.' },
    });
    const button = page.getByRole('button', { name: 'Switch account' });
    await page.waitForFunction(() => document.querySelector('[data-account-button]')?.title === 'Playing as Quillmoth');
    await button.click();
    const menu = page.getByRole('menu', { name: 'Accounts' });
    await menu.getByRole('menuitemradio', { name: /Tidewren/ }).click();
    await menu.getByRole('alert').filter({ hasText: 'That account is no longer signed in.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'set_active_account'), [{ uuid: 'u2' }]);
    // The skin that fails to load leaves the initial.
    assert.equal(await menu.getByRole('menuitemradio', { name: /Tidewren/ }).locator('.head').innerText(), 'T');

    await menu.getByRole('menuitem', { name: 'Add Microsoft account' }).click();
    await menu.getByRole('alert').filter({ hasText: 'Sign-in is not available.' }).waitFor();
    assert.equal(await menu.isVisible(), true);

    await shell.reply(page, 'set_active_account', null);
    await menu.getByRole('menuitemradio', { name: /Tidewren/ }).click();
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('with no account shows "?" and asks to sign in', async () => {
    const { page, problems } = await open();
    const button = page.getByRole('button', { name: 'Switch account' });
    await shell.waitFor(page, 'app_ready');
    assert.equal(await button.getAttribute('title'), 'Sign in with Microsoft');
    assert.equal(await button.innerText(), '?');
    await button.click();
    await page.getByRole('menu', { name: 'Accounts' }).getByText('Sign in with your Microsoft account to play.').waitFor();
    await page.getByRole('menuitem', { name: 'Manage' }).click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('game status and tasks', () => {
  it('shows the first running game whose page is not on screen, and the failed one until dismissed', async () => {
    const { page, problems } = await open({ replies: { list_instances: [card('a', 'Alpha'), card('b', 'Beta', { corvanel_client: false })] } });
    await shell.waitFor(page, 'app_ready');
    await shell.emit(page, 'game-state', starting('a'));
    await shell.emit(page, 'game-state', starting('b'));
    const bar = statusBar(page);
    await bar.getByText('Alpha').waitFor();
    await bar.getByText('Checking files').waitFor();
    assert.deepEqual(await bar.locator('.phases .time').allInnerTexts(), ['–', '–', '–', '–', '–']);

    await shell.emit(page, 'game-mark', { id: 'a', name: 'spawned', ms: 160 });
    await shell.emit(page, 'game-mark', { id: 'a', name: 'prelaunch', ms: 2050 });
    await bar.getByText('Starting Minecraft').waitFor();
    assert.deepEqual(await bar.locator('.phases .reached .time').allInnerTexts(), ['0.2 s', '2.1 s']);

    // The rail's running-game button opens Alpha's log; the panel moves to Beta.
    await page.getByRole('button', { name: 'Game running' }).click();
    await bar.getByText('Beta').waitFor();
    await shell.emit(page, 'game-mark', { id: 'b', name: 'spawned', ms: 300 });
    await bar.getByText('Running', { exact: true }).waitFor();
    await bar.getByRole('button', { name: 'Stop' }).click();
    assert.deepEqual(await shell.argsOf(page, 'stop_instance'), [{ id: 'b' }]);

    await shell.emit(page, 'game-state', { id: 'b', state: 'exited', code: 1, error: 'The game could not start: no Java.', crash: null });
    await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: 0, error: null, crash: null });
    await bar.getByText('The game could not start: no Java.').waitFor();
    await page.screenshot({ path: screenshotPath('status-failed.png') });
    await bar.getByRole('button', { name: 'Dismiss' }).click();
    await bar.getByText('Beta').waitFor({ state: 'detached' });
    assert.equal(await bar.innerText(), '');
    assert.deepEqual(problems, []);
    await page.close();
  });

  // A clean success leaves on its own after a while: the clock stands still while the test looks at it.
  it('shows progress with and without a total, and the end of a task', async (t) => {
    const { page, problems } = await open();
    await shell.waitFor(page, 'app_ready');
    await stopClock(t, page);
    const tasks = page.getByRole('region', { name: 'Tasks' });
    await shell.emit(page, 'task-progress', { id: 'task-1', label: 'Creating Sky', stage: '', done: 0, total: 0, bytes: 1_500_000 });
    const first = tasks.locator('article').first();
    await first.getByText('Starting').waitFor();
    assert.equal(await first.locator('.progress-line .num').innerText(), '· 1.5 MB');
    assert.equal(await first.getByRole('progressbar').getAttribute('aria-valuenow'), null);
    assert.match(await first.getByRole('progressbar').getAttribute('class'), /indeterminate/);

    await shell.emit(page, 'task-progress', { id: 'task-1', label: 'Creating Sky', stage: 'Downloading game files', done: 12, total: 10, bytes: 0 });
    await first.getByText('Downloading game files').waitFor();
    assert.equal(await first.locator('.progress-line .num').innerText(), '100%');
    assert.equal(await first.getByRole('progressbar').getAttribute('aria-valuenow'), '100');

    await shell.emit(page, 'task-progress', { id: 'task-2', label: 'Repairing Sky', stage: 'Checking', done: 1, total: 3, bytes: 2_000 });
    assert.equal(await tasks.locator('article').nth(1).locator('.progress-line .num').innerText(), '33% · 2 KB');

    await shell.emit(page, 'task-done', { id: 'task-1', label: 'Creating Sky', ok: false, error: 'Minecraft 9.9 is not a release.' });
    await first.getByText('Minecraft 9.9 is not a release.').waitFor();
    await shell.emit(page, 'task-done', { id: 'task-2', label: 'Repairing Sky', ok: true, result: { files: 3 } });
    await tasks.locator('article').nth(1).getByText('Done').waitFor();
    await page.screenshot({ path: screenshotPath('tasks.png') });
    await first.getByRole('button', { name: 'Dismiss' }).click();
    await tasks.getByText('Creating Sky').waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('finished tasks', () => {
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  // Repairing Sky, a clean success, would leave on its own before a loaded machine looked at it.
  it('shows a task that left mods out as noted, with their names', async (t) => {
    const { page, problems } = await open();
    await shell.waitFor(page, 'app_ready');
    await stopClock(t, page);
    const tasks = page.getByRole('region', { name: 'Tasks' });
    await shell.emit(page, 'task-done', {
      id: 'task-1', label: 'Creating Optimized 1.21.11', ok: true,
      result: { instance_id: 'o', report: { skipped: ['FerriteCore', 'Entity Culling', 'ImmediatelyFast'], unmatched_files: [] } },
    });
    await shell.emit(page, 'task-done', { id: 'task-2', label: 'Repairing Sky', ok: true, result: { files: 3 } });
    const noted = tasks.locator('article').first();
    await noted.getByText('No build for this version: FerriteCore, Entity Culling, ImmediatelyFast').waitFor();
    assert.deepEqual(await noted.evaluate((el) => [...el.classList].filter((c) => ['good', 'noted', 'bad'].includes(c))), ['noted']);
    assert.equal(await noted.locator('svg.noted').count(), 1);
    assert.deepEqual(await tasks.locator('article').nth(1).evaluate((el) => el.classList.contains('good')), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps many failed cards clear of the game status panel and inside the page area', async () => {
    const { page, problems } = await open({ replies: { list_instances: [card('a', 'Alpha')] } });
    await page.setViewportSize({ width: 960, height: 600 });
    await shell.waitFor(page, 'app_ready');
    await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: 1, error: 'The game could not start: no Java.', crash: null });
    const bar = statusBar(page);
    await bar.getByText('The game could not start: no Java.').waitFor();
    const tasks = page.getByRole('region', { name: 'Tasks' });
    for (let i = 1; i <= 8; i++) {
      await shell.emit(page, 'task-done', {
        id: 'task-' + i, label: 'Repairing Instance ' + i, ok: false,
        error: 'download https://piston-data.example/v1/objects/' + 'a'.repeat(40) + '/client.jar: HTTP 503 after 3 tries',
      });
    }
    await tasks.locator('article').nth(7).waitFor();
    const panel = await bar.boundingBox();
    const stack = await tasks.boundingBox();
    const rail = await page.getByRole('navigation', { name: 'Main' }).boundingBox();
    assert.equal(overlaps(stack, panel), false, 'the cards cover the game status panel');
    assert.equal(overlaps(stack, rail), false, 'the cards cover the rail');
    assert.ok(stack.y >= 0, 'the stack reaches above the window');
    // Finished cards stay short: eight fit in less than the height of the page area.
    const heights = await tasks.locator('article').evaluateAll((cards) => cards.map((c) => c.getBoundingClientRect().height));
    assert.ok(Math.max(...heights) <= 70, 'a finished card is ' + Math.max(...heights) + ' px high');
    // The status panel's own buttons stay reachable.
    await bar.getByRole('button', { name: 'Dismiss' }).click();
    await bar.getByText('The game could not start: no Java.').waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('crash help', () => {
  const diagnosis = {
    headline: 'Glowbeam Trails could not change the game’s code',
    detail: 'A mod tried to patch Minecraft and failed. <b>Update it</b>.',
    confidence: 'high',
    mod_name: 'Glowbeam Trails',
    mod_file: 'glowbeam-trails-2.4.1.jar',
    evidence: 'Mixin apply for mod glowbeam failed <img src=x onerror=alert(1)>',
  };
  const crashed = (id, crash = diagnosis) => ({ id, state: 'exited', code: 1, error: null, crash });

  it('a refused retry shows the text in the help and ends the fresh run as failed', async () => {
    const refusal = 'This crash does not point clearly at that mod, so it was not disabled.';
    const { page, problems } = await open({
      replies: { list_instances: [card('a', 'Alpha')] },
      failures: { disable_mod_and_retry: refusal },
    });
    await shell.waitFor(page, 'app_ready');
    await shell.emit(page, 'game-state', starting('a'));
    await shell.emit(page, 'game-state', crashed('a'));
    const dialog = page.getByRole('dialog', { name: 'Alpha crashed' });
    const help = dialog.getByRole('region', { name: 'Crash help' });
    await help.getByRole('heading', { name: diagnosis.headline }).waitFor();
    await help.getByText('The log points clearly at this.').waitFor();
    // Outside text stays text.
    await help.getByText('<b>Update it</b>', { exact: false }).waitFor();
    assert.equal(await help.locator('.evidence img').count(), 0);
    await page.screenshot({ path: screenshotPath('crash-dialog.png') });

    await help.getByRole('button', { name: 'Disable Glowbeam Trails and retry' }).click();
    await help.getByRole('alert').filter({ hasText: refusal }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'disable_mod_and_retry'), [{ id: 'a', file: 'glowbeam-trails-2.4.1.jar' }]);
    await statusBar(page).getByText(refusal).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Game running' }).count(), 0);

    await help.getByRole('button', { name: 'Open crash report' }).click();
    assert.deepEqual(await shell.argsOf(page, 'open_crash_report'), [{ id: 'a' }]);
    await help.getByRole('button', { name: 'Dismiss' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await shell.argsOf(page, 'dismiss_crash'), [{ id: 'a' }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('stays away while the crashed instance page is on screen and opens on leaving it', async () => {
    const medium = { ...diagnosis, confidence: 'medium' };
    const { page, problems } = await open({ replies: { list_instances: [card('a', 'Alpha')] } });
    await shell.waitFor(page, 'app_ready');
    await shell.emit(page, 'game-state', starting('a'));
    await page.getByRole('button', { name: 'Game running' }).click();
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    await shell.emit(page, 'game-state', crashed('a', medium));
    await shell.settle(page);
    assert.equal(await page.getByRole('dialog').count(), 0);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library' }).click();
    const dialog = page.getByRole('dialog', { name: 'Alpha crashed' });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('button', { name: /and retry/ }).count(), 0);
    await dialog.getByText('Likely, but not certain.').waitFor();
    await dialog.getByText('Nothing was changed. Disable the mod yourself in Content if you want to try without it.').waitFor();

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('keyboard', () => {
  it('Escape leaves an instance page only when no dialog is open', async () => {
    const { page, problems } = await open({ replies: { list_instances: [card('a', 'Alpha')] } });
    await shell.waitFor(page, 'app_ready');
    await shell.emit(page, 'game-state', starting('a'));
    await page.getByRole('button', { name: 'Game running' }).click();
    await page.getByRole('heading', { name: 'Alpha', level: 1 }).waitFor();
    await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: 0, error: null, crash: null });

    await page.getByRole('button', { name: 'Switch account' }).click();
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('heading', { name: 'Alpha', level: 1 }).count(), 1);

    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Library', level: 1 }).waitFor();
    assert.ok((await shell.commands(page)).includes('instant_warm'));
    assert.deepEqual(problems, []);
    await page.close();
  });
});
