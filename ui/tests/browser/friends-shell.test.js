import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { guarded, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

const instance = (id, name) => ({ id, name, minecraft: '1.21.11', loader: 'fabric', created_ms: 1, last_played_ms: null });
const twoInstances = [instance('a', 'Alpha'), instance('b', 'Beta')];
const ash = { uuid: 'u-ash', name: 'Ash', online: true, lastSeen: 1, since: 1, skin: null };
const birch = { uuid: 'u-birch', name: 'Birch', online: false, lastSeen: 1, since: 1, skin: null };
const packShare = { id: 's-pack', from: 'u-ash', fromName: 'Ash', kind: 'pack', title: 'Clean Glass', payload: { project: 'cg', version: 'v1' }, created: 1, extra: { kept: true } };
const modpackShare = { id: 's-mod', from: 'u-ash', fromName: 'Ash', kind: 'modpack', title: 'Cozy', payload: { minecraft: '1.21.11', mods: [] }, created: 1 };
const friendsOf = (friends, more = {}) => ({ connected: true, friends, incoming: [], outgoing: [], shares: [], ...more });
const pack = (file, title) => ({ kind: 'resourcepack', file, title, enabled: true, project_id: 'p-' + file });

async function openFriends(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { list_instances: twoInstances, friends_get: friendsOf([ash, birch]), ...script.replies },
  });
  const { page } = opened;
  await shell.waitFor(page, 'app_ready');
  // Timers made from here on (the page's poll) run on the test's clock.
  await page.clock.install();
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Friends' }).click();
  await page.getByRole('heading', { name: 'Friends', level: 1 }).waitFor();
  return opened;
}

const count = async (page, cmd) => (await shell.commands(page)).filter((c) => c === cmd).length;
const status = (page) => page.locator('section.page > [role=status]');
const shareSelect = (page) => page.getByRole('combobox', { name: 'Share' });
const packOptions = (page) => shareSelect(page).locator('option').allInnerTexts();

describe('the Friends screen in the shell', () => {
  it('draws only the friends near the view, with an open share panel pushing the rows below it down', async () => {
    const many = Array.from({ length: 120 }, (_, i) => ({ ...birch, uuid: `u-${i}`, name: `Friend_${String(i).padStart(3, '0')}` }));
    const { page, problems } = await openFriends({ replies: { friends_get: friendsOf(many), list_content: [] } });
    const rows = page.locator('li.friend');
    await rows.first().waitFor();
    assert.ok((await rows.count()) < 60, String(await rows.count()));

    await page.getByRole('button', { name: 'Share' }).nth(2).click();
    const panel = page.locator('li.share');
    await page.getByRole('button', { name: 'Send to Friend_002' }).waitFor();
    const panelBox = await panel.boundingBox();
    const nextBox = await page.locator('li.friend', { hasText: 'Friend_003' }).boundingBox();
    assert.ok(nextBox.y >= panelBox.y + panelBox.height, `${nextBox.y} under ${panelBox.y + panelBox.height}`);

    // Scrolled to the end, the last friend shows whole and rows stay in step.
    await page.locator('main.page-area').evaluate((node) => (node.scrollTop = node.scrollHeight));
    const last = page.locator('li.friend', { hasText: 'Friend_119' });
    await last.waitFor();
    const lastBox = await last.boundingBox();
    const beforeLast = await page.locator('li.friend', { hasText: 'Friend_118' }).boundingBox();
    assert.equal(Math.round(lastBox.y - beforeLast.y), 66);
    const listBox = await page.locator('ul.friends').boundingBox();
    assert.ok(lastBox.y + lastBox.height <= listBox.y + listBox.height + 1);

    // Halfway down, the rows in view are the ones there: measured once the scroll's
    // handlers have run and what they changed is drawn.
    await guarded(
      'the scroll to the middle, drawn',
      page.locator('main.page-area').evaluate(
        (node) =>
          new Promise((resolve) => {
            node.addEventListener('scroll', () => requestAnimationFrame(resolve), { once: true });
            node.scrollTop = node.scrollHeight / 2;
          }),
      ),
    );
    const view = await page.locator('main.page-area').boundingBox();
    const middle = await page.evaluate(([top, bottom]) => {
      const shown = [...document.querySelectorAll('li.friend')].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > top && box.top < bottom;
      });
      return shown.length;
    }, [view.y, view.y + view.height]);
    assert.ok(middle >= Math.floor(view.height / 66) - 1, `${middle} rows in a ${view.height} px view`);
    assert.deepEqual(problems, []);
  });

  it('polls every minute while shown, keeps an open panel through a poll, and stops on leaving', async () => {
    const { page, problems } = await openFriends({ replies: { list_content: [pack('cg.zip', 'Clean Glass')] } });
    await page.getByText('Ash').first().waitFor();
    assert.equal(await count(page, 'friends_get'), 1);

    await page.getByRole('button', { name: 'Share' }).first().click();
    await page.getByRole('combobox', { name: 'From' }).selectOption('b');
    await shareSelect(page).locator('option', { hasText: 'Resource pack: Clean Glass' }).waitFor({ state: 'attached' });
    await shareSelect(page).selectOption('pack:cg.zip');
    await shell.reply(page, 'friends_get', friendsOf([{ ...ash, online: false }, birch]));
    await page.clock.runFor(60_000);
    await shell.waitFor(page, 'friends_get', 2);
    await page.getByText('0 online · 2').waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'From' }).inputValue(), 'b');
    assert.equal(await shareSelect(page).inputValue(), 'pack:cg.zip');
    assert.equal(await page.getByRole('button', { name: 'Send to Ash' }).count(), 1);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library' }).click();
    await page.clock.runFor(180_000);
    assert.equal(await count(page, 'friends_get'), 2);
    assert.deepEqual(problems, []);
  });

  it('applies only the newest reply when a poll crosses an action and its re-read', async () => {
    const { page, problems } = await openFriends({
      replies: { friends_get: friendsOf([], { incoming: [{ uuid: 'u-cedar', name: 'Cedar', created: 1 }] }) },
    });
    await page.getByRole('button', { name: 'Accept' }).waitFor();
    await page.evaluate(() => window.__shell.hold('friends_get'));
    await page.clock.runFor(60_000);
    await shell.waitFor(page, 'friends_get', 2);
    await page.getByRole('button', { name: 'Accept' }).click();
    await shell.waitFor(page, 'friends_get', 3);
    // The re-read answers first with Cedar as a friend; the older poll still lists the request.
    await shell.releaseNewest(page, 'friends_get', { value: friendsOf([{ ...ash, uuid: 'u-cedar', name: 'Cedar' }]) });
    await status(page).filter({ hasText: 'You and Cedar are friends now.' }).waitFor();
    await page.getByText('1 online · 1').waitFor();
    await shell.release(page, 'friends_get', { value: friendsOf([], { incoming: [{ uuid: 'u-cedar', name: 'Cedar', created: 1 }] }) });
    await shell.settle(page);
    assert.equal(await page.getByRole('button', { name: 'Accept' }).count(), 0);
    assert.equal(await page.getByText('1 online · 1').count(), 1);
    assert.deepEqual(await shell.argsOf(page, 'friend_accept'), [{ uuid: 'u-cedar' }]);
    assert.deepEqual(problems, []);
  });

  it('lists the packs of the current From only and falls back to the whole modpack', async () => {
    const { page, problems } = await openFriends({ hold: ['list_content'] });
    await page.getByRole('button', { name: 'Share' }).first().click();
    await shell.waitFor(page, 'list_content', 1);
    await shell.release(page, 'list_content', { value: [pack('cg.zip', 'Clean Glass'), { ...pack('off.zip', 'Off'), enabled: false }] });
    await shareSelect(page).selectOption('pack:cg.zip');
    // Alpha's second listing is slow; Beta's answer comes first and Alpha's late one is dropped.
    await page.getByRole('combobox', { name: 'From' }).selectOption('b');
    await page.getByRole('combobox', { name: 'From' }).selectOption('a');
    await page.getByRole('combobox', { name: 'From' }).selectOption('b');
    await shell.waitFor(page, 'list_content', 4);
    await shell.releaseNewest(page, 'list_content', { value: [pack('beta.zip', 'Beta Pack')] });
    await shareSelect(page).locator('option', { hasText: 'Resource pack: Beta Pack' }).waitFor({ state: 'attached' });
    await shell.release(page, 'list_content', { value: [pack('cg.zip', 'Clean Glass')] });
    await shell.release(page, 'list_content', { error: 'read failed' });
    await shell.settle(page);
    assert.deepEqual(await packOptions(page), ['The whole modpack (its Modrinth mods and resource packs)', 'Resource pack: Beta Pack']);
    assert.equal(await shareSelect(page).inputValue(), 'modpack');
    assert.deepEqual((await shell.argsOf(page, 'list_content')).map((args) => args.id), ['a', 'b', 'a', 'b']);

    await shell.reply(page, 'share_send', { id: 'new', leftOut: ['A', 'B', 'C', 'D', 'E', 'F'] });
    await page.getByRole('button', { name: 'Send to Ash' }).click();
    await status(page).filter({ hasText: 'Shared with Ash. Not on Modrinth, left out: A, B, C, D and 2 more.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'share_send'), [{ to: 'u-ash', id: 'b', what: 'modpack' }]);
    assert.deepEqual(problems, []);
  });

  it('without instances: no Share or Add, but a modpack installs with the share as received', async () => {
    const { page, problems } = await openFriends({
      replies: { list_instances: [], friends_get: friendsOf([ash], { shares: [packShare, modpackShare] }), share_install: 'task-7' },
    });
    await page.getByRole('button', { name: 'Install as new instance' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Share' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Add', exact: true }).isDisabled(), true);
    await page.getByRole('button', { name: 'Install as new instance' }).click();
    await status(page).filter({ hasText: 'Installing Cozy as a new instance…' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'share_install'), [{ share: modpackShare }]);
    assert.deepEqual(problems, []);
  });

  it('adds a shared pack to the chosen instance and shows a failed action unchanged', async () => {
    const { page, problems } = await openFriends({
      replies: { friends_get: friendsOf([ash], { shares: [packShare] }), share_install: 'task-8' },
      failures: { friend_remove: 'The online service said 500.' },
    });
    await page.getByRole('combobox', { name: 'Instance to add it to' }).selectOption('b');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await status(page).filter({ hasText: 'Adding Clean Glass…' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'share_install'), [{ share: packShare, instance: 'b' }]);

    await page.getByRole('button', { name: 'Remove Ash' }).click();
    await page.getByRole('button', { name: 'Remove Ash?' }).click();
    await page.locator('section.page > [role=alert]').filter({ hasText: 'The online service said 500.' }).waitFor();
    assert.equal(await status(page).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Remove Ash?' }).count(), 1);
    assert.deepEqual(problems, []);
  });
});
