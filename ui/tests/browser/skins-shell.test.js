import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';
import { bytesOf, gif, png } from './pictures.js';

const env = withPreviewBrowser();

const alex = { uuid: 'u-alex', name: 'Alex', skin_url: null, active: true };
const blair = { uuid: 'u-blair', name: 'Blair', skin_url: null, active: true };
const skinPng = png(64, 64, () => [60, 160, 60, 255]);
const profileOf = (account, skins = [], capes = []) => ({ id: account.uuid, name: account.name, skins, capes });
const library = {
  skins: [
    { id: 'aa01', name: 'One', variant: 'classic', added_ms: 2 },
    { id: 'aa02', name: 'Two', variant: 'slim', added_ms: 1 },
  ],
  capes: [{ id: 'cc01', name: 'Flag', added_ms: 1, frame_ms: null }],
  active_cape: null,
};

async function openSkins(script = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: {
      list_accounts: [alex],
      skin_profile: profileOf(alex),
      skin_library: { skins: [], capes: [], active_cape: null },
      skin_image: skinPng,
      ...script.replies,
    },
  });
  const { page } = opened;
  await shell.waitFor(page, 'app_ready');
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Skins' }).click();
  await page.getByRole('heading', { name: 'Skins', level: 1 }).waitFor();
  return opened;
}

const count = async (page, cmd) => (await shell.commands(page)).filter((c) => c === cmd).length;
const alert = (page) => page.locator('section.page > [role=alert]');
const status = (page) => page.locator('section.page > [role=status]');
const maker = (page) => page.locator('dialog[open]');

describe('the Skins screen in the shell', () => {
  it('sorts drops: a capitalised .PNG skin is added and worn, a 128² one refused, a cape file opens the maker', async () => {
    const { page, problems } = await openSkins({
      replies: { image_data_url: skinPng, skin_add: { id: 'ab12', name: 'A', variant: 'classic', added_ms: 5 }, skin_use: profileOf(alex) },
    });
    await shell.waitFor(page, 'skin_library');
    await shell.emit(page, 'drag-enter', { paths: ['/home/p/Skins/A.PNG'], position: { x: 400, y: 300 } });
    await page.getByText('Drop a skin (64 by 64) or a cape (PNG or GIF)').waitFor();
    await shell.drag(page, ['/home/p/Skins/A.PNG', '/home/p/other.png']);
    await status(page).filter({ hasText: 'Skin changed. Servers show it after you reconnect.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'image_data_url'), [{ path: '/home/p/Skins/A.PNG' }]);
    assert.deepEqual(await shell.argsOf(page, 'skin_add'), [{ path: '/home/p/Skins/A.PNG', name: 'A', variant: 'classic' }]);
    assert.deepEqual(await shell.argsOf(page, 'skin_use'), [{ id: 'ab12', variant: 'classic' }]);
    const order = (await shell.commands(page)).filter((c) => c.startsWith('skin_'));
    assert.deepEqual(order.slice(-4), ['skin_add', 'skin_library', 'skin_use', 'skin_profile']);

    await shell.reply(page, 'image_data_url', png(128, 128));
    await shell.fail(page, 'skin_add', 'That skin is 128 by 128 pixels. A skin must be 64 by 64 (or the old 64 by 32).');
    await shell.drag(page, ['/home/p/big.png']);
    await alert(page).filter({ hasText: 'That skin is 128 by 128 pixels.' }).waitFor();
    assert.equal((await shell.argsOf(page, 'skin_add')).at(-1).name, 'big');

    // A cape file opens the maker; a second drop while it is open starts it afresh.
    await shell.reply(page, 'image_data_url', png(64, 32));
    await shell.drag(page, ['/home/p/cape.png']);
    await maker(page).getByRole('heading', { name: 'Upload a cape file' }).waitFor();
    await maker(page).getByText('64 by 32 The preview', { exact: false }).waitFor();
    await shell.reply(page, 'image_data_url', png(300, 100));
    await shell.drag(page, ['/home/p/Holiday Photo.png']);
    await maker(page).getByRole('heading', { name: 'Make a cape from a picture' }).waitFor();
    assert.equal(await maker(page).getByRole('textbox', { name: 'Name' }).inputValue(), 'Holiday Photo');
    assert.equal(await maker(page).getByText('64 by 32').count(), 0);

    await shell.fail(page, 'image_data_url', 'Use a PNG, GIF, JPG or WebP image.');
    await maker(page).getByRole('button', { name: 'Cancel' }).click();
    await shell.drag(page, ['/home/p/notes.txt']);
    await alert(page).filter({ hasText: 'Use a PNG, GIF, JPG or WebP image.' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('asks for each library image once across an account switch, and drops the profile of the account left', async () => {
    const { page, problems } = await openSkins({ replies: { skin_library: library }, hold: ['skin_profile'] });
    await shell.waitFor(page, 'skin_profile');
    // Alex's profile is late; the player switches to Blair meanwhile.
    await shell.reply(page, 'list_accounts', [{ ...alex, active: false }, blair]);
    await shell.emit(page, 'accounts-changed', null);
    await page.getByText('Changes apply to Blair').waitFor();
    await shell.waitFor(page, 'skin_profile', 2);
    const blairSkin = { id: 's2', state: 'ACTIVE', url: skinPng, variant: 'SLIM', alias: null };
    await shell.releaseNewest(page, 'skin_profile', { value: profileOf(blair, [blairSkin]) });
    await page.getByRole('radio', { name: 'Slim arms', checked: true }).waitFor();
    await shell.release(page, 'skin_profile', { value: profileOf(alex, [{ ...blairSkin, variant: 'CLASSIC' }]) });
    await shell.waitFor(page, 'skin_image', 3);
    await shell.settle(page);
    assert.equal(await page.getByRole('radio', { name: 'Slim arms' }).getAttribute('aria-checked'), 'true');

    // A new listing of the same active account is no switch.
    await page.evaluate(() => window.__shell.unhold('skin_profile'));
    await shell.emit(page, 'accounts-changed', null);
    await shell.waitFor(page, 'list_accounts', 3);
    await shell.settle(page);
    assert.equal(await count(page, 'skin_profile'), 2);

    // skins-changed loads everything again but the images.
    await shell.emit(page, 'skins-changed', null);
    await shell.waitFor(page, 'skin_library', 3);
    await shell.settle(page);
    assert.deepEqual(await shell.argsOf(page, 'skin_image'), [
      { kind: 'skin', id: 'aa01' },
      { kind: 'skin', id: 'aa02' },
      { kind: 'cape', id: 'cc01' },
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('changes arms without a skin only locally, and shows a failed wear after the library took the upload', async () => {
    const { page, problems } = await openSkins({
      replies: { 'plugin:dialog|open': '/pics/Steve.png', skin_add: { id: 'ab12', name: 'Steve', variant: 'slim', added_ms: 5 } },
      failures: { skin_use: 'Mojang limits how often skins can change. Wait a minute and try again.' },
    });
    await shell.waitFor(page, 'skin_library');
    await page.getByRole('radio', { name: 'Slim arms' }).click();
    assert.equal(await page.getByRole('radio', { name: 'Slim arms' }).getAttribute('aria-checked'), 'true');
    assert.equal(await count(page, 'skin_set_variant'), 0);

    await shell.reply(page, 'skin_library', { ...library, skins: [{ id: 'ab12', name: 'Steve', variant: 'slim', added_ms: 5 }] });
    await page.getByRole('button', { name: 'Upload skin' }).click();
    await alert(page).filter({ hasText: 'Mojang limits how often skins can change.' }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'plugin:dialog|open'), [
      { options: { multiple: false, filters: [{ name: 'Skin (PNG, 64 by 64)', extensions: ['png'] }] } },
    ]);
    assert.deepEqual(await shell.argsOf(page, 'skin_add'), [{ path: '/pics/Steve.png', name: 'Steve', variant: 'slim' }]);
    assert.deepEqual(await shell.argsOf(page, 'skin_use'), [{ id: 'ab12', variant: 'slim' }]);
    await page.getByRole('button', { name: 'Preview Steve' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Upload skin' }).isEnabled(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the texture and name after a refused save, and wears the saved cape', async () => {
    const { page, problems } = await openSkins({
      replies: { image_data_url: png(64, 32, () => [10, 90, 200, 255]) },
      failures: { cape_save: 'That cape is larger than 8 MB.' },
    });
    await shell.waitFor(page, 'skin_library');
    await shell.drag(page, ['/home/p/blue.png']);
    const name = maker(page).getByRole('textbox', { name: 'Name' });
    await name.fill('  ' + '😀'.repeat(45));
    assert.equal(Array.from(await name.inputValue()).length, 40);
    // Typed on at the limit: the field keeps the 40 that are saved.
    await name.press('End');
    await name.pressSequentially('xy');
    assert.equal(await name.inputValue(), '  ' + '😀'.repeat(38));
    await name.fill('Blue sky');
    await maker(page).getByRole('button', { name: 'Save cape' }).click();
    await maker(page).getByRole('alert').filter({ hasText: 'That cape is larger than 8 MB.' }).waitFor();
    assert.equal(await name.inputValue(), 'Blue sky');
    assert.equal(await maker(page).getByRole('img', { name: 'Cape texture' }).count(), 1);
    const [sent] = await shell.argsOf(page, 'cape_save');
    assert.equal(sent.name, 'Blue sky');
    assert.equal(sent.frameMs, null);
    assert.ok(sent.dataUrl.startsWith('data:image/png;base64,'));

    await shell.reply(page, 'cape_save', { id: 'ce11', name: 'Blue sky', added_ms: 9, frame_ms: null });
    await shell.reply(page, 'skin_library', { skins: [], capes: [{ id: 'ce11', name: 'Blue sky', added_ms: 9, frame_ms: null }], active_cape: 'ce11' });
    await maker(page).getByRole('button', { name: 'Save cape' }).click();
    await status(page).filter({ hasText: 'Wearing Blue sky. A running game switches to it within two seconds.' }).waitFor();
    assert.equal(await maker(page).count(), 0);
    assert.deepEqual(await shell.argsOf(page, 'cape_set_active'), [{ id: 'ce11' }]);
    await page.getByText('In game').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('picks cape files with the shell\'s chooser and reads them through the back end', async () => {
    const { page, problems } = await openSkins({
      replies: { 'plugin:dialog|open': '/home/p/Flag.GIF', image_data_url: gif(3, 3), cape_save: { id: 'ce12', name: 'Flag', added_ms: 9, frame_ms: 30 } },
    });
    await shell.waitFor(page, 'skin_library');
    await page.getByRole('button', { name: 'Change your cape' }).click();
    await maker(page).getByRole('button', { name: 'Upload a cape file' }).click();
    await maker(page).getByText('64 by 32 · animated', { exact: false }).waitFor();
    assert.deepEqual(await shell.argsOf(page, 'plugin:dialog|open'), [
      { options: { multiple: false, filters: [{ name: 'Cape (PNG, GIF, WebP)', extensions: ['png', 'gif', 'webp'] }] } },
    ]);
    assert.deepEqual(await shell.argsOf(page, 'image_data_url'), [{ path: '/home/p/Flag.GIF' }]);
    await maker(page).getByRole('slider', { name: 'Speed' }).fill('2');
    await maker(page).getByRole('button', { name: 'Save cape' }).click();
    await status(page).filter({ hasText: 'Wearing Flag.' }).waitFor();
    const [sent] = await shell.argsOf(page, 'cape_save');
    assert.deepEqual([sent.name, sent.frameMs], ['Flag', 20]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('loads "http://" profile textures over https, and says so when the host allows no cross-origin reads', async () => {
    const context = env.chrome.context;
    const served = [];
    const cape = bytesOf(png(64, 32, () => [200, 40, 40, 255]));
    const skin = bytesOf(skinPng);
    await context.route('https://textures.minecraft.net/texture/**', (route) => {
      const url = route.request().url();
      served.push(url);
      // Playwright adds a header allowing the page unless one is there: name another origin.
      const allowed = url.endsWith('no-cors-skin') ? 'https://elsewhere.example' : '*';
      route.fulfill({
        status: 200,
        contentType: 'image/png',
        headers: { 'Access-Control-Allow-Origin': allowed },
        body: url.includes('cape') ? cape : skin,
      });
    });
    try {
      const official = { id: 'c1', state: 'ACTIVE', url: 'http://textures.minecraft.net/texture/cape1', alias: 'Migrator' };
      const worn = { id: 's1', state: 'ACTIVE', url: 'http://textures.minecraft.net/texture/skin1', variant: 'CLASSIC', alias: null };
      const { page, problems } = await openSkins({ replies: { skin_profile: profileOf(alex, [worn], [official]) } });
      await page.getByText('Showing', { exact: true }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll('canvas').length === 1);
      // The model loads the skin and the cape as two CORS pictures at once; once both
      // have loaded or failed, and the page has handled it, the preview shows what it will.
      await page.waitForFunction(() => {
        const model = window.__shell.pictures().filter((picture) => picture.crossOrigin === 'anonymous');
        return model.length >= 2 && model.every((picture) => picture.settled);
      });
      // The thumbnail and the model each fetch the cape, so two fetches may both be the cape.
      assert.deepEqual([...new Set(served)].sort(), ['https://textures.minecraft.net/texture/cape1', 'https://textures.minecraft.net/texture/skin1']);
      assert.match(await page.locator('.tile.cape .cape-face').first().getAttribute('style'), /https:\/\/textures\.minecraft\.net\/texture\/cape1/);
      assert.equal(await page.getByText('The skin image could not be loaded for the preview.').count(), 0);

      await shell.reply(page, 'skin_profile', profileOf(alex, [{ ...worn, url: 'http://textures.minecraft.net/texture/no-cors-skin' }]));
      await shell.emit(page, 'skins-changed', null);
      await page.getByText('The skin image could not be loaded for the preview.').waitFor();
      assert.deepEqual(problems.filter((p) => !/no-cors-skin|CORS|Access-Control|ERR_FAILED/.test(p)), []);
      await page.close();
    } finally {
      await context.unroute('https://textures.minecraft.net/texture/**');
    }
  });
});

describe('who sees an own cape', () => {
  it('the Skins page and the cape maker tell the same: only the player, in Corvanel Client', async () => {
    const { page, problems } = await openSkins();
    await shell.waitFor(page, 'skin_library');
    const panel = page.getByRole('region', { name: 'Capes' });
    await panel.getByText('Corvanel capes · only you see them', { exact: true }).waitFor();
    const panelText = await panel.innerText();
    await page.getByRole('button', { name: 'Change your cape' }).click();
    const intro = await maker(page).getByText('Your own capes show on your character in Corvanel Client.').innerText();
    assert.match(intro, /Other players do not see them\./);
    // Nothing on the page says the cape reaches anyone else.
    assert.doesNotMatch(panelText, /shared with other|other Corvanel players see/);
    assert.match(panelText, /shows only on your character in Corvanel\s+Client/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
