import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';

// Failures as the back end reports them (a kind, the system's text) read in the
// player's words, with the way out beside them.
const env = withPreviewBrowser();

const open = async (script) => {
  const opened = await openWithShell(env.chrome.context, env.server.url, script);
  await shell.waitFor(opened.page, 'app_ready');
  return opened;
};

const card = (id, name, fields = {}) => ({
  id, name, minecraft: '1.21.11', fabric_loader: '0.19.5', preset: 'blank', created_ms: 1, last_played_ms: null,
  last_launch: null, best_to_title_ms: null, memory_mb: 4096, app_cds: true, java_override: null, corvanel_client: true,
  client_available: true, mod_count: 0, icons: [], running: false, playtime_ms: 0, icon_path: null, window_mode: 'windowed',
  gc: 'auto', synced: [], last_crash: null, favorite: false, fps_boost: false, path: '/data/instances/' + id, ...fields,
});
const account = { uuid: 'u1', name: 'Steve', skin_url: null, active: true };

const statusBar = (page) => page.getByRole('region', { name: 'Game status' });
const tasks = (page) => page.getByRole('region', { name: 'Tasks' });
// What the player reads of a region: closed Details hold the system's text out of it.
const rawText = /:\/\/|HTTP status|127\.0\.0\.1|port \d/;

describe('failures in the player’s words', () => {
  it('a failed task card says what happened in full, keeps the request behind Details and asks the work again', async () => {
    const { page, problems } = await open({
      replies: { minecraft_versions: [{ id: '1.21.11', release_time: '' }], create_instance: 'task-9' },
    });
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Create/ }).click();
    const create = page.getByRole('dialog', { name: 'Create an instance' });
    await create.getByRole('button', { name: 'Create instance' }).click();
    await create.waitFor({ state: 'detached' });

    const request = 'GET https://api.modrinth.com/v2/project/sodium/version: HTTP status 429 Too Many Requests';
    await shell.emit(page, 'task-done', {
      id: 'task-9', label: 'Creating Optimized 1.21.11', ok: false, error: request, kind: 'rate_limited', wait_s: 42,
    });
    const failed = tasks(page).locator('article').filter({ hasText: 'Creating Optimized 1.21.11' });
    await failed.getByText('The server is asking Corvanel to slow down. Try again in 42 seconds.').waitFor();
    assert.doesNotMatch(await failed.innerText(), rawText);
    assert.doesNotMatch(await failed.innerText(), /No build for this version/);

    // Details open from the keyboard and hold the request, with a way to copy it.
    await failed.getByText('Details', { exact: true }).focus();
    await page.keyboard.press('Enter');
    await failed.getByText(request).waitFor();
    await failed.getByRole('button', { name: 'Copy' }).waitFor();

    // Retry asks the same work again, and the failed card gives way.
    await shell.reply(page, 'create_instance', 'task-10');
    await failed.getByRole('button', { name: 'Retry' }).click();
    await shell.waitFor(page, 'create_instance', 2);
    const [first, again] = await shell.argsOf(page, 'create_instance');
    assert.deepEqual(again, first);
    await failed.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('a full disk, an outage and a refusal each say what to do', async () => {
    const { page, problems } = await open({});
    const ends = [
      ['Repairing Sky', { kind: 'disk_full', error: 'download failed: https://resources.example/ab/abcd: write /data/x.part: No space left on device' },
        'The drive is full. Free some space on the drive that holds the data folder, then try again.'],
      ['Getting Java 21', { kind: 'offline', error: "GET https://api.adoptium.net/v3: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server" },
        "The server couldn't be reached. Check your connection, then try again."],
      ['Switching to Fabric Loader 0.0.1', {
        kind: 'refused', said: 'no loader version found for 0.0.1',
        error: 'GET https://meta.fabricmc.net/v2/versions/loader/1.21.11/0.0.1/profile/json: HTTP status 400 Bad Request: no loader version found for 0.0.1',
      }, 'The server turned the request down: “no loader version found for 0.0.1”'],
    ];
    for (const [index, [label, end, words]] of ends.entries()) {
      await shell.emit(page, 'task-done', { id: 'task-' + index, label, ok: false, ...end });
      const failed = tasks(page).locator('article').filter({ hasText: label });
      await failed.getByText(words, { exact: true }).waitFor();
      assert.doesNotMatch(await failed.innerText(), rawText, label);
      // Not started from this page: nothing to ask again with.
      assert.equal(await failed.getByRole('button', { name: 'Retry' }).count(), 0, label);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Play while signed out offers Sign in, and signing in mends the failure', async () => {
    const refusal = 'Sign in with a Microsoft account (Settings → Accounts) to play.';
    const { page, problems } = await open({
      replies: { list_instances: [card('a', 'Alpha')], check_mods: [], add_account: 'task-s' },
      failures: { launch_instance: refusal },
    });
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    const bar = statusBar(page);
    await bar.getByText(refusal).waitFor();
    await bar.getByRole('button', { name: 'Sign in' }).click();
    await shell.waitFor(page, 'add_account');

    await shell.reply(page, 'list_accounts', [account]);
    await shell.emit(page, 'accounts-changed', null);
    await bar.getByText(refusal).waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Play on an instance without its game files offers Repair, and a good repair clears the status bar', async () => {
    const missing = 'no instance.json in /data/instances/a; install it first: No such file or directory';
    const { page, problems } = await open({
      replies: { list_accounts: [account], list_instances: [card('a', 'Alpha')], check_mods: [], repair_instance: 'task-r' },
      failures: { launch_instance: { message: missing, kind: 'not_found' } },
    });
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    const bar = statusBar(page);
    await bar.getByText(missing).waitFor();
    assert.equal(await bar.getByRole('button', { name: 'Sign in' }).count(), 0);
    await bar.getByRole('button', { name: 'Repair' }).click();
    await shell.waitFor(page, 'repair_instance');
    assert.deepEqual(await shell.argsOf(page, 'repair_instance'), [{ id: 'a' }]);
    await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repairing Alpha', ok: true, result: { files: 3, broken_mods: [] } });
    await bar.getByText(missing).waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('a card whose game files were never installed offers Repair and never says Ready', async () => {
    const { page, problems } = await open({
      replies: { list_instances: [card('a', 'Alpha', { game_files: false })], repair_instance: 'task-r' },
    });
    const tile = page.locator('article').filter({ hasText: 'Alpha' }).first();
    await tile.getByText('Game files missing').waitFor();
    assert.equal(await tile.getByText('Ready', { exact: true }).count(), 0);
    assert.equal(await tile.getByRole('button', { name: 'Play', exact: true }).count(), 0);
    await shell.reply(page, 'list_instances', [card('a', 'Alpha', { game_files: true })]);
    await tile.getByRole('button', { name: 'Repair' }).click();
    await shell.waitFor(page, 'repair_instance');
    await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repairing Alpha', ok: true, result: { files: 3, broken_mods: [] } });
    await tile.getByText('Ready', { exact: true }).waitFor();
    await tile.getByRole('button', { name: 'Play', exact: true }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Play that fails for damaged game files offers Repair where Play was, on the card and the page, until the repair mends it', async () => {
    const damaged = 'the game jar changed since it was installed; run install again: /data/versions/1.21.11/1.21.11.jar';
    const { page, problems } = await open({
      replies: {
        list_accounts: [account], list_instances: [card('a', 'Alpha')], get_instance: card('a', 'Alpha'), list_content: [], check_mods: [],
        launch_instance: null, repair_instance: 'task-r',
      },
    });
    const tile = page.locator('article').filter({ hasText: 'Alpha' }).first();
    await tile.getByRole('button', { name: 'Play', exact: true }).click();
    await shell.waitFor(page, 'launch_instance');
    await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: null, error: damaged, kind: 'game_files_damaged', said: '', wait_s: null });
    await tile.getByText('Game files damaged').waitFor();
    assert.equal(await tile.getByText('Ready', { exact: true }).count(), 0);
    assert.equal(await tile.getByRole('button', { name: 'Play', exact: true }).count(), 0);
    await statusBar(page).getByRole('button', { name: 'Repair' }).waitFor();

    // The instance's page has Repair where its Play stands.
    await tile.getByRole('link', { name: /^Open Alpha/ }).click();
    const header = page.locator('header').filter({ has: page.getByRole('heading', { name: 'Alpha', level: 1 }) });
    await header.getByRole('button', { name: 'Repair' }).click();
    await shell.waitFor(page, 'repair_instance');
    assert.deepEqual(await shell.argsOf(page, 'repair_instance'), [{ id: 'a' }]);
    await shell.emit(page, 'task-done', { id: 'task-r', label: 'Repairing Alpha', ok: true, result: { files: 3, broken_mods: [] } });
    await header.getByRole('button', { name: 'Play', exact: true }).waitFor();
    assert.equal(await header.getByRole('button', { name: 'Repair' }).count(), 0);
    assert.equal(await statusBar(page).getByRole('button', { name: 'Repair' }).count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The "exited" event's kind decides the way out; without one (an older back end)
  // the status bar offers what it did before.
  it('a launch that could not reach a service offers Retry, which plays again; without a kind no Retry and no Repair', async () => {
    const offline = "GET https://piston-meta.mojang.com/v1/packages/ab/1.21.11.json: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
    const { page, problems } = await open({
      replies: { list_accounts: [account], list_instances: [card('a', 'Alpha')], check_mods: [], launch_instance: null },
    });
    const bar = statusBar(page);
    for (const [index, fields, words] of [
      [1, { kind: 'offline' }, "The server couldn't be reached. Check your connection, then try again."],
      [3, {}, "Couldn't connect to server."],
    ]) {
      await page.locator('article').filter({ hasText: 'Alpha' }).first().getByRole('button', { name: 'Play', exact: true }).click();
      await shell.waitFor(page, 'launch_instance', index);
      await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: null, error: offline, ...fields });
      await bar.getByText(words, { exact: true }).waitFor();
      assert.doesNotMatch(await bar.innerText(), rawText);
      assert.equal(await bar.getByRole('button', { name: 'Repair' }).count(), 0);
      if (!fields.kind) {
        assert.equal(await bar.getByRole('button', { name: 'Retry' }).count(), 0);
        break;
      }
      await bar.getByRole('button', { name: 'Retry' }).click();
      await shell.waitFor(page, 'launch_instance', index + 1);
      await shell.emit(page, 'game-state', { id: 'a', state: 'starting', code: null, error: null });
      await shell.emit(page, 'game-state', { id: 'a', state: 'exited', code: 0, error: null });
      await bar.getByText(words, { exact: true }).waitFor({ state: 'detached' });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  // The online service's failure as the back end gives it: with its kind, and from a
  // back end that gives none.
  for (const [name, failure, words] of [
    ['with its kind', { kind: 'offline' }, "Corvanel's online service couldn't be reached. Check your connection, then try again."],
    ['without a kind', {}, "Corvanel's online service is not reachable: Couldn't connect to server."],
  ]) {
    it(`Friends says the online service could not be reached ${name}, and reads the lists again on Retry`, async () => {
      const message = "Corvanel's online service is not reachable: GET https://online.example/v1/friends: Failed to connect to "
        + "127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
      const { page, problems } = await open({
        replies: { list_instances: [card('a', 'Alpha')] },
        failures: { friends_get: { message, ...failure } },
      });
      await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Friends' }).click();
      const alert = page.locator('section.page > [role=alert]');
      await alert.getByText(words, { exact: true }).waitFor();
      assert.doesNotMatch(await alert.innerText(), rawText);
      await alert.getByText('Details', { exact: true }).click();
      await alert.getByText(message).waitFor();

      await shell.reply(page, 'friends_get', { connected: true, friends: [{ uuid: 'u-ash', name: 'Ash', online: true, lastSeen: 1, since: 1, skin: null }],
        incoming: [], outgoing: [], shares: [] });
      await alert.getByRole('button', { name: 'Retry' }).click();
      await page.getByText('Ash', { exact: true }).waitFor();
      await alert.waitFor({ state: 'detached' });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  it('Skins: a refused change keeps Mojang\'s words, and a rate limit says how long to wait and offers Retry', async () => {
    const profile = { id: 'u1', name: 'Steve', skins: [{ id: 's1', state: 'ACTIVE', url: null, variant: 'CLASSIC' }], capes: [] };
    const { page, problems } = await open({
      replies: {
        list_accounts: [account], skin_profile: profile, skin_image: '', skin_library: {
          skins: [{ id: 'aa01', name: 'One', variant: 'classic', added_ms: 2 }], capes: [], active_cape: null,
        },
      },
      failures: {
        skin_use: {
          message: 'Mojang refused the change (400 Bad Request): Invalid skin texture', kind: 'refused', said: 'Invalid skin texture',
        },
      },
    });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Skins' }).click();
    const alert = page.locator('section.page > [role=alert]');
    const wear = page.getByRole('button', { name: 'Wear', exact: true }).first();
    await wear.click();
    await alert.getByText('Mojang refused the change (400 Bad Request): Invalid skin texture', { exact: true }).waitFor();
    assert.equal(await alert.getByRole('button', { name: 'Retry' }).count(), 0);

    await shell.fail(page, 'skin_use', { message: 'POST https://api.minecraftservices.com/minecraft/profile/skins: HTTP status 429 Too Many Requests',
      kind: 'rate_limited', wait_s: 30 });
    await wear.click();
    await alert.getByText("Minecraft's skin service is asking Corvanel to slow down. Try again in 30 seconds.", { exact: true }).waitFor();
    assert.doesNotMatch(await alert.innerText(), rawText);
    await shell.reply(page, 'skin_use', profile);
    await alert.getByRole('button', { name: 'Retry' }).click();
    await page.locator('section.page > [role=status]').getByText(/^Now wearing One/).waitFor();
    assert.equal(await alert.count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('Browse says Modrinth could not be reached, without its address, and searches again on Retry', async () => {
    const offline = {
      message: "GET https://api.modrinth.com/v2/search?query=: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
      kind: 'offline',
    };
    const { page, problems } = await open({
      replies: { list_instances: [card('a', 'Alpha')], list_content: [], list_files: [] },
      failures: { browse_search: offline },
    });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Browse' }).click();
    const alert = page.getByRole('alert').filter({ hasText: 'Modrinth' });
    await alert.getByText("Modrinth couldn't be reached. Check your connection, then try again.").waitFor();
    assert.doesNotMatch(await alert.innerText(), rawText);
    const before = (await shell.commands(page)).filter((c) => c === 'browse_search').length;
    await shell.reply(page, 'browse_search', { hits: [], total_hits: 0 });
    await alert.getByRole('button', { name: 'Retry' }).click();
    await shell.waitFor(page, 'browse_search', before + 1);
    await alert.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('New instance says the version list could not be fetched and offers only known versions', async () => {
    const { page, problems } = await open({
      failures: { minecraft_versions: { message: 'GET https://piston-meta.mojang.com/mc/game/version_manifest_v2.json: HTTP status 503 Service Unavailable', kind: 'service_failing' } },
    });
    await page.keyboard.press('Control+n');
    await page.getByRole('dialog', { name: 'New instance' }).getByRole('button', { name: /^Create/ }).click();
    const create = page.getByRole('dialog', { name: 'Create an instance' });
    await create.getByText('Only the versions Corvanel already knows are offered until the list can be fetched.').waitFor();
    await create.getByText(/^Mojang's version list is having trouble right now/).waitFor();
    await shell.reply(page, 'minecraft_versions', [{ id: '1.21.11', release_time: '' }, { id: '1.21.4', release_time: '' }]);
    await create.getByRole('button', { name: 'Retry' }).click();
    await create.getByRole('option', { name: '1.21.4' }).waitFor({ state: 'attached' });
    assert.equal(await create.getByText('Only the versions Corvanel already knows').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('a sign-in waiting for the browser can be cancelled from its card', async () => {
    const { page, problems } = await open({ replies: { cancel_sign_in: true } });
    await shell.emit(page, 'task-progress', {
      id: 'task-s', label: 'Signing in with Microsoft', stage: 'Waiting for you to sign in in your browser', done: 0, total: 0, bytes: 0,
    });
    const waiting = tasks(page).locator('article').filter({ hasText: 'Signing in with Microsoft' });
    await waiting.getByRole('button', { name: 'Cancel' }).click();
    await shell.waitFor(page, 'cancel_sign_in');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
