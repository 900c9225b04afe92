import { afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openWithShell, shell } from './fake-shell.js';
import { withPreviewBrowser } from './harness.js';
import { serveSongs, track } from './sounds.js';

const env = withPreviewBrowser();

// Pages share one origin's storage: a page left playing could end its song and
// clear the saved song under the next test.
const pages = [];
afterEach(async () => {
  await Promise.all(pages.splice(0).map((page) => page.close()));
});

// The Music page in the shell; the asset origin serves each path of `lengths` as a WAV.
async function openMusic(tracks, script = {}, lengths = {}) {
  const opened = await openWithShell(env.chrome.context, env.server.url, {
    ...script,
    replies: { music_library: { folders: ['/m'], tracks }, ...script.replies },
  });
  const { page } = opened;
  pages.push(page);
  await serveSongs(page, lengths);
  await shell.waitFor(page, 'app_ready');
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Music', exact: true }).click();
  return opened;
}

const dock = (page) => page.getByRole('region', { name: 'Now playing' });
const allSongs = (page) => page.getByRole('navigation', { name: 'Your library' }).getByRole('button', { name: /All songs/ });

describe('the music player in the shell', () => {
  it('plays on to the next song at an end, skips one that fails, and reports what plays', async () => {
    const tracks = [track('Alpha', 0.6), track('Missing', 2), track('Gamma', 4)];
    const { page } = await openMusic(tracks, {}, { '/m/Alpha.wav': 0.6, '/m/Gamma.wav': 4 });
    await allSongs(page).click();
    await page.getByTitle('Play Alpha').click();
    await dock(page).getByText('Alpha', { exact: true }).waitFor();
    await dock(page).getByText('Gamma', { exact: true }).waitFor();
    assert.equal(await dock(page).getByRole('alert').innerText(), 'Skipped Missing: it could not be played.');
    await dock(page).getByRole('button', { name: 'Pause' }).waitFor();

    const reports = await shell.argsOf(page, 'music_report');
    const playing = reports.filter((r) => r.player?.path === '/m/Gamma.wav' && r.player.playing);
    assert.ok(playing.length > 0, JSON.stringify(reports.slice(-3)));
    assert.deepEqual(Object.keys(playing[0].player), ['path', 'title', 'artist', 'album', 'playing', 'position_ms', 'duration_ms']);
    assert.equal(playing[0].player.duration_ms, 4000);
    assert.deepEqual(playing[0].prefs, { volume: 0.7, shuffle: false, repeat: 'off' });
    assert.ok(reports.some((r) => r.player?.path === '/m/Alpha.wav' && r.player.playing));
  });

  it('stops with one message when every song fails', async () => {
    const { page } = await openMusic([track('Gone', 2), track('Lost', 2)]);
    await allSongs(page).click();
    await page.getByTitle('Play Gone').click();
    await dock(page).getByText('These songs could not be played.').waitFor();
    await dock(page).getByRole('button', { name: 'Play', exact: true }).waitFor();
  });

  it('comes back after a reload paused at the saved time', async () => {
    const tracks = [track('Long', 6)];
    const { page } = await openMusic(tracks, {}, { '/m/Long.wav': 6 });
    await allSongs(page).click();
    await page.getByTitle('Play Long').click();
    await dock(page).getByText('0:01 / 0:06').waitFor();
    await dock(page).getByRole('button', { name: 'Pause' }).click();
    // The position is saved on the element's pause event, which follows the press.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('corvanel.music.last'))?.time >= 1);
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('corvanel.music.last')));
    assert.equal(saved.path, '/m/Long.wav');

    await page.reload();
    await shell.waitFor(page, 'app_ready');
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Music', exact: true }).click();
    await dock(page).getByText('Long', { exact: true }).waitFor();
    await dock(page).getByRole('button', { name: 'Play', exact: true }).waitFor();
    const position = Number(await dock(page).getByRole('slider', { name: 'Position' }).inputValue());
    assert.ok(Math.abs(position - saved.time) < 0.6, `${position} vs ${saved.time}`);
    // The second report comes once the song's metadata has loaded; a start of playing
    // would have been heard before it, as the element's events come in order.
    await shell.waitFor(page, 'music_report', 2);
    await shell.settle(page);
    assert.equal(await dock(page).getByRole('button', { name: 'Play', exact: true }).count(), 1);
  });

  it('asks for each cover once per size and path, only near the view', async () => {
    const tracks = Array.from({ length: 80 }, (_, i) => track('Song ' + String(i + 1).padStart(2, '0'), 60));
    const { page } = await openMusic(tracks);
    await allSongs(page).click();
    await page.getByTitle('Play Song 01').waitFor();
    await page.waitForFunction(() => {
      const keys = window.__shell.argsOf('music_cover').map((a) => a.size + ':' + a.path);
      return keys.includes('64:/m/Song 01.wav') && keys.includes('256:/m/Song 01.wav');
    });
    await shell.settle(page);
    const asked = async () => (await shell.argsOf(page, 'music_cover')).map((a) => a.size + ':' + a.path);
    const first = await asked();
    assert.equal(new Set(first).size, first.length, 'a cover asked twice');
    assert.ok(first.includes('64:/m/Song 01.wav'));
    assert.ok(first.includes('256:/m/Song 01.wav'));
    assert.ok(!first.includes('64:/m/Song 80.wav'));
    assert.ok((await page.locator('.view .song').count()) < 100);

    await page.locator('.view').evaluate((node) => (node.scrollTop = node.scrollHeight));
    await page.getByTitle('Play Song 80').waitFor();
    await page.waitForFunction(() => window.__shell.argsOf('music_cover').some((a) => a.path === '/m/Song 80.wav'));
    const later = await asked();
    assert.equal(new Set(later).size, later.length, 'a cover asked twice');
  });

  it('takes only the newest search, and shows an item failure only on its own view', async () => {
    const spotifyTrack = (id, name) => ({
      id, name, artists: 'Band', artist: { id: 'artist00001', name: 'Band' }, album: 'Record', albumId: 'album000001', image: null, duration_ms: 1000,
    });
    const { page } = await openMusic([track('Alpha', 1)], { hold: ['spotify_search', 'spotify_item'] });
    const field = page.getByRole('searchbox', { name: 'Search your music and Spotify' });
    await field.fill('ol');
    await field.press('Enter');
    await field.fill('old');
    await field.press('Enter');
    await shell.releaseNewest(page, 'spotify_search', { value: { tracks: [spotifyTrack('newer00001', 'Newer')], artists: [], albums: [], playlists: [] } });
    await page.getByText('Newer', { exact: true }).waitFor();
    await shell.release(page, 'spotify_search', { value: { tracks: [spotifyTrack('older00001', 'Older')], artists: [], albums: [], playlists: [] } });
    await shell.settle(page);
    assert.equal(await page.getByText('Older', { exact: true }).count(), 0);
    assert.deepEqual((await shell.argsOf(page, 'spotify_search')).map((a) => a.query), ['ol', 'old']);

    await page.getByRole('button', { name: 'Record' }).click();
    await page.getByText('Opening from Spotify…').waitFor();
    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await shell.release(page, 'spotify_item', { error: 'Corvanel\'s online service is not reachable: timed out' });
    await shell.settle(page);
    assert.equal(await page.getByRole('alert').count(), 0);

    await page.getByRole('button', { name: 'Forward', exact: true }).click();
    await shell.waitFor(page, 'spotify_item', 2);
    await shell.release(page, 'spotify_item', { error: 'That is not a Spotify album, artist or playlist.' });
    assert.equal(await page.getByRole('alert').innerText(), 'That is not a Spotify album, artist or playlist.');
    assert.equal(await page.getByText('Opening from Spotify…').count(), 0);
  });
});
