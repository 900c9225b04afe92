import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, withPreviewBrowser } from './harness.js';

const env = withPreviewBrowser();

async function openMusic() {
  const page = await env.chrome.context.newPage();
  const problems = collectProblems(page);
  await page.goto(env.server.url);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Music', exact: true }).click();
  await page.getByRole('heading', { name: 'Your playlists' }).waitFor();
  return { page, problems };
}

const libraryColumn = (page) => page.getByRole('navigation', { name: 'Your library' });
const search = (page) => page.getByRole('searchbox', { name: 'Search your music and Spotify' });
const view = (page) => page.locator('.view');
const backButton = (page) => page.getByRole('button', { name: 'Back', exact: true });
const forwardButton = (page) => page.getByRole('button', { name: 'Forward', exact: true });

describe('the Music screen on the preview back end', () => {
  it('shows the library as playlists and saved Spotify items', async () => {
    const { page, problems } = await openMusic();
    const rows = libraryColumn(page).locator('.row');
    assert.deepEqual(await rows.locator('.words').allInnerTexts(), [
      'Home',
      'All songs\nPlaylist · 10 songs',
      'Music\nPlaylist · 7 songs',
      'Soundtracks\nPlaylist · 3 songs',
      'Deep Focus Mining\nPlaylist · Spotify',
      'Nether Night Drive\nPlaylist · Spotify',
      'Lanterns Over Water\nAlbum · Spotify',
    ]);
    assert.equal(await rows.nth(1).getAttribute('title'), 'Every song in your music folders');
    assert.equal(await rows.nth(2).getAttribute('title'), 'C:\\Users\\Sample\\Music');
    assert.deepEqual(await view(page).locator('h2').allInnerTexts(), ['Your playlists', 'Saved from Spotify']);
    assert.ok(await page.getByRole('button', { name: 'Play Soundtracks' }).count());
    assert.deepEqual(problems, []);
  });

  it('filters a folder, keeps the filter across folders, and says when nothing matches', async () => {
    const { page } = await openMusic();
    await libraryColumn(page).getByRole('button', { name: /All songs/ }).click();
    await page.getByRole('heading', { name: 'All songs' }).waitFor();
    assert.equal(await view(page).locator('.meta').innerText(), '10 songs · 35 min');
    assert.equal(await view(page).locator('.song').count(), 10);
    assert.equal(await view(page).locator('.heads').innerText(), '#\nTitle\nAlbum\nTime');

    await page.getByRole('searchbox', { name: 'Find in this playlist' }).fill('MIRA');
    assert.equal(await view(page).locator('.song').count(), 5);
    await libraryColumn(page).getByRole('button', { name: /Soundtracks/ }).click();
    await page.getByRole('heading', { name: 'Soundtracks' }).waitFor();
    assert.deepEqual(await view(page).locator('.song .name').allInnerTexts(), ['Glass Ocean', 'Far Lands']);
    await page.getByRole('searchbox', { name: 'Find in this playlist' }).fill('nothing like it');
    await view(page).getByText('Nothing matches.').waitFor();
  });

  it('switches to search from the second character and asks Spotify on Enter', async () => {
    const { page } = await openMusic();
    await search(page).pressSequentially('s');
    await page.getByRole('heading', { name: 'Your playlists' }).waitFor();
    await search(page).press('Enter');
    await search(page).pressSequentially('l');
    await page.getByRole('heading', { name: 'In your music' }).waitFor();
    assert.deepEqual(await view(page).locator('.song .name').allInnerTexts(), [
      'Slow Redstone', 'Moss on the Rails', 'Lantern Walk', 'Glass Ocean', 'Beacon Hymn', 'Far Lands',
    ]);
    assert.equal(await page.getByRole('heading', { name: /^Songs/ }).count(), 0);

    await search(page).press('Enter');
    await page.getByRole('heading', { name: /^Songs/ }).waitFor();
    assert.deepEqual(await view(page).locator('h2').allInnerTexts(), [
      'In your music', 'Songs\nFrom Spotify', 'Artists', 'Albums', 'Playlists',
    ]);
    // A song without an album page shows its album as plain text.
    const live = view(page).locator('.song').filter({ hasText: 'Far Lands (Live)' });
    assert.equal(await live.locator('.album').innerText(), 'Live at the Anvil');
    assert.equal(await live.locator('.album button').count(), 0);
    assert.equal(await view(page).getByText('By Quillmoth').count(), 1);
    assert.equal(await view(page).getByText('2025 · Mira Vale').count(), 1);
  });

  it('shows an album without the album column or song pictures, and a playlist without songs', async () => {
    const { page } = await openMusic();
    await search(page).fill('lanterns');
    await search(page).press('Enter');
    await page.getByRole('heading', { name: 'Albums' }).waitFor();
    await view(page).getByRole('group', { name: 'Lanterns Over Water' }).locator('.open').click();
    await page.getByRole('heading', { name: 'Lanterns Over Water', level: 1 }).waitFor();
    assert.equal(await view(page).locator('.kind').innerText(), 'Album');
    assert.equal(await view(page).locator('.meta').innerText(), 'The Quiet Anvils · 2024 · 3 songs');
    assert.equal(await view(page).locator('.heads').innerText(), '#\nTitle\nTime');
    assert.equal(await view(page).locator('.song .pic').count(), 0);
    assert.equal(await view(page).locator('.song .album').allInnerTexts().then((t) => t.join('')), '');

    await backButton(page).click();
    await page.getByRole('heading', { name: 'Playlists' }).waitFor();
    await view(page).getByRole('group', { name: 'Builders at Dusk' }).locator('.open').click();
    await view(page).getByText("Spotify shows apps a playlist's details but not its songs.", { exact: false }).waitFor();
    assert.equal(await view(page).locator('.meta').innerText(), 'Quillmoth · Calm songs for long builds');
  });

  it('reopens on the last view with Back and Forward off', async () => {
    const { page } = await openMusic();
    await libraryColumn(page).getByRole('button', { name: /Soundtracks/ }).click();
    await page.getByRole('heading', { name: 'Soundtracks' }).waitFor();
    assert.equal(await backButton(page).isEnabled(), true);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library' }).click();
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Music', exact: true }).click();
    await page.getByRole('heading', { name: 'Soundtracks' }).waitFor();
    assert.equal(await backButton(page).isDisabled(), true);
    assert.equal(await forwardButton(page).isDisabled(), true);
  });

  it('docks another player until a song of our own plays', async () => {
    const { page } = await openMusic();
    const other = page.getByRole('region', { name: 'Playing in Tunewell' });
    await other.waitFor();
    assert.match(await other.innerText(), /Far Lands\nMira Vale · Tunewell/);
    const openers = (dock) =>
      dock.getByRole('button', { name: 'Open Music', exact: true }).evaluateAll((buttons) => buttons.map((b) => b.title));
    assert.deepEqual(await openers(other), ['Open Music', 'Open Music']);

    await libraryColumn(page).getByRole('button', { name: /All songs/ }).click();
    await view(page).getByTitle('Play Harbour Light').click();
    const own = page.getByRole('region', { name: 'Now playing' });
    await own.waitFor();
    assert.equal(await other.count(), 0);
    assert.match(await own.innerText(), /Harbour Light\nThe Quiet Anvils · Lanterns Over Water/);
    assert.deepEqual(await openers(own), ['Open Music', 'Open Music']);
    assert.equal(await own.getByRole('button', { name: 'Repeat' }).getAttribute('title'), 'Repeat off');
    await own.getByRole('button', { name: 'Repeat' }).click();
    assert.equal(await own.getByRole('button', { name: 'Repeat' }).getAttribute('title'), 'Repeat all');
    await own.getByRole('button', { name: 'Pause' }).click();
    await own.getByRole('button', { name: 'Play', exact: true }).waitFor();
    assert.equal(await view(page).getByRole('button', { name: 'Play', exact: true }).count(), 1);
    assert.equal(await page.locator('.rail .playing').count(), 0);
  });
});
