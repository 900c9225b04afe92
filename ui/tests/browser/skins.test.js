import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { collectProblems, screenshotPath, withPreviewBrowser } from './harness.js';
import { file, gif, pixelsOf, png } from './pictures.js';

const env = withPreviewBrowser();

// The Skins screen on the preview back end, with the scripts the page fetched.
async function openSkins() {
  const page = await env.chrome.context.newPage();
  // The viewer's WebGL canvas keeps what it drew: a drawing buffer is cleared once it
  // is composited, so a check in an animation frame that comes before the viewer's own
  // redraw would find it empty in every frame. Only this page's contexts change.
  await page.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, attributes) {
      return getContext.call(this, kind, kind.startsWith('webgl') ? { ...attributes, preserveDrawingBuffer: true } : attributes);
    };
  });
  const problems = collectProblems(page);
  const scripts = [];
  page.on('request', (request) => {
    if (request.resourceType() === 'script') scripts.push(new URL(request.url()).pathname.split('/').pop());
  });
  await page.goto(env.server.url);
  await page.getByText('3 instances').waitFor();
  const atStart = [...scripts];
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Skins' }).click();
  await page.getByRole('heading', { name: 'Skins', level: 1 }).waitFor();
  await page.getByRole('button', { name: 'Preview Moss Ranger' }).waitFor();
  return { page, problems, scripts, atStart };
}

const maker = (page) => page.locator('dialog[open]');

// Opens the cape maker on one of its two ways in and hands it the file.
async function makeCape(page, way, picked) {
  if (!(await maker(page).count())) await page.getByRole('button', { name: 'Change your cape' }).click();
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), maker(page).getByRole('button', { name: way }).click()]);
  await chooser.setFiles(picked);
  await maker(page).getByRole('img', { name: 'Cape texture' }).or(maker(page).getByRole('alert')).first().waitFor();
}

const near = (got, want, slack = 3) => got.every((v, i) => Math.abs(v - want[i]) <= slack);

describe('the Skins screen on the preview back end', () => {
  it('shows the signed-in account, its skin on the model and the library, and fetches the viewer only here', async () => {
    const { page, problems, scripts, atStart } = await openSkins();
    assert.equal(await page.getByText('Changes apply to Quillmoth').count(), 1);
    assert.equal(await page.getByRole('radio', { name: 'Classic arms' }).getAttribute('aria-checked'), 'true');
    assert.deepEqual(await page.locator('.tile.skin .name').allInnerTexts(), ['Moss Ranger', 'Ember']);
    assert.equal(await page.getByRole('button', { name: 'Default' }).count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Preview Migrator' }).count(), 1);

    // The viewer draws the worn skin: the canvas is no longer one flat colour.
    await page.waitForFunction(() => {
      const c = document.querySelector('canvas[aria-label="3D preview of the skin"]');
      const copy = document.createElement('canvas');
      copy.width = c.width;
      copy.height = c.height;
      const ctx = copy.getContext('2d');
      ctx.drawImage(c, 0, 0);
      const { data } = ctx.getImageData(0, 0, c.width, c.height);
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i + 1] > data[i] + 30) return true;
      return false;
    });

    assert.ok(!atStart.some((name) => /skinview3d|omggif/.test(name)), atStart.join(' '));
    assert.ok(scripts.some((name) => name.startsWith('skinview3d')), scripts.join(' '));
    assert.ok(!scripts.some((name) => name.startsWith('omggif')), 'omggif before any GIF');

    // Slim arms on the worn skin, then "Default": the arm choice stays a preview.
    await page.getByRole('radio', { name: 'Slim arms' }).click();
    await page.getByText('Arms changed to slim. Servers show it after you reconnect.').waitFor();
    await page.getByRole('button', { name: 'Default' }).click();
    await page.getByText('Back to the default skin.').waitFor();
    await page.getByText('No skin to show yet. Upload one, or pick one from your library.').waitFor();
    assert.equal(await page.getByRole('radio', { name: 'Classic arms' }).getAttribute('aria-checked'), 'true');
    await page.getByRole('radio', { name: 'Slim arms' }).click();
    assert.equal(await page.getByRole('radio', { name: 'Slim arms' }).getAttribute('aria-checked'), 'true');
    assert.equal(await page.getByRole('status').innerText(), 'Back to the default skin.');

    await page.getByRole('button', { name: 'Wear' }).nth(1).click();
    await page.getByText('Now wearing Ember.').waitFor();
    assert.equal(await page.getByRole('radio', { name: 'Slim arms' }).getAttribute('aria-checked'), 'true');
    await page.screenshot({ path: screenshotPath('skins.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('makes a picture cape: the picture on both faces, the edge colour around them', async () => {
    const { page, problems } = await openSkins();
    // Left half red, right half blue: cover-fitted from the centre, both faces show both.
    const picture = png(60, 40, (x) => (x < 30 ? [220, 20, 20, 255] : [20, 20, 220, 255]));
    await makeCape(page, 'Use a picture', file('Sunset.png', picture));
    assert.equal(await maker(page).getByRole('heading').innerText(), 'Make a cape from a picture');
    const edgeColour = await maker(page).getByLabel('Edge colour').inputValue();
    // The dimmed average of half red, half blue.
    assert.match(edgeColour, /^#(5[0-9a-f])0e(5[0-9a-f])$/);
    const channels = [1, 3, 5].map((at) => parseInt(edgeColour.slice(at, at + 2), 16));
    assert.equal(await maker(page).getByRole('textbox', { name: 'Name' }).inputValue(), 'Sunset');

    const points = [[2, 2], [20, 60], [80, 60], [120, 60], [180, 4], [360, 170], [450, 220], [300, 100]];
    const { size, pixels } = await pixelsOf(page, 'dialog[open] img[alt="Cape texture"]', points);
    assert.deepEqual(size, [512, 256]);
    const [edge, outerLeft, outerRight, inner, elytraLeft, elytraRight, outside, elytraMiddle] = pixels;
    assert.ok(near(edge, [...channels, 255], 0), `edge ${edge}`);
    assert.ok(near(outerLeft, [220, 20, 20, 255]), `outer left ${outerLeft}`);
    assert.ok(near(outerRight, [20, 20, 220, 255]), `outer right ${outerRight}`);
    assert.ok(near(inner, [...channels.map((c) => Math.round(c * 0.8)), 255], 0), `inner ${inner}`);
    assert.ok(near(elytraLeft, [220, 20, 20, 255]), `elytra left ${elytraLeft}`);
    assert.ok(near(elytraRight, [20, 20, 220, 255]), `elytra right ${elytraRight}`);
    assert.equal(outside[3], 0, 'outside the cape stays transparent');
    assert.ok(near(elytraMiddle, [20, 20, 220, 255]), `elytra middle ${elytraMiddle}`);

    // A new edge colour redraws the edges only.
    await maker(page).getByLabel('Edge colour').fill('#00ff00');
    const again = await pixelsOf(page, 'dialog[open] img[alt="Cape texture"]', [[2, 2], [100, 60]]);
    assert.ok(near(again.pixels[0], [0, 255, 0, 255]) && near(again.pixels[1], [0, 204, 0, 255]), String(again.pixels));

    await maker(page).getByRole('button', { name: 'Save cape' }).click();
    await page.getByText('Cape saved.').waitFor();
    assert.equal(await maker(page).count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('pads an old 22 by 17 cape file and animates a GIF, with its speed', async () => {
    const { page, problems, scripts } = await openSkins();
    await makeCape(page, 'Upload a cape file', file('old.png', png(44, 34, () => [200, 150, 0, 255])));
    assert.equal(
      await maker(page).locator('figcaption').innerText(),
      '128 by 64 · padded from the 22 by 17 layout The preview on the left shows it on your character.',
    );
    const old = await pixelsOf(page, 'dialog[open] img[alt="Cape texture"]', [[0, 0], [43, 33], [44, 10], [10, 34], [127, 63]]);
    assert.deepEqual(old.size, [128, 64]);
    assert.deepEqual(old.pixels.map((p) => p[3]), [255, 255, 0, 0, 0]);
    assert.equal(await maker(page).getByRole('slider', { name: 'Speed' }).count(), 0);

    await maker(page).getByRole('button', { name: '‹ Other option' }).click();
    await makeCape(page, 'Upload a cape file', file('flag.gif', gif(3, 3), 'image/gif'));
    assert.equal(await maker(page).getByRole('textbox', { name: 'Name' }).inputValue(), 'flag');
    assert.equal(
      await maker(page).locator('figcaption').innerText(),
      '64 by 32 · animated The preview on the left shows it on your character.',
    );
    const strip = await pixelsOf(page, 'dialog[open] img[alt="Cape texture"]', [[5, 5], [5, 37], [5, 69]]);
    assert.deepEqual(strip.size, [64, 96]);
    assert.deepEqual(strip.pixels, [[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]]);
    assert.ok(scripts.some((name) => name.startsWith('omggif')), 'omggif for the GIF');

    const speed = maker(page).getByRole('slider', { name: 'Speed' });
    assert.equal(await maker(page).locator('.speed .num').innerText(), '1.0×');
    await speed.fill('2');
    assert.equal(await maker(page).locator('.speed .num').innerText(), '4.0×');
    await speed.fill('-2');
    assert.equal(await maker(page).locator('.speed .num').innerText(), '0.25×');

    // A photo as a cape file: the layout message and the offer.
    await maker(page).getByRole('button', { name: '‹ Other option' }).click();
    await makeCape(page, 'Upload a cape file', file('photo.png', png(100, 70)));
    assert.equal(
      await maker(page).getByRole('alert').innerText(),
      'This image is 100 by 70, not a cape layout (twice as wide as tall, or 22 by 17). Use it as a picture instead?',
    );
    assert.equal(await maker(page).getByRole('button', { name: 'Save cape' }).isDisabled(), true);
    await maker(page).getByRole('button', { name: 'Use it as a picture' }).click();
    await maker(page).getByRole('heading', { name: 'Make a cape from a picture' }).waitFor();
    await maker(page).getByRole('img', { name: 'Cape texture' }).waitFor();
    assert.equal(await maker(page).getByRole('alert').count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
