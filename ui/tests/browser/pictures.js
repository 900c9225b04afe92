// Small images made by the tests: PNGs of one colour per region, and a GIF written
// with omggif's own writer.
import omggif from 'omggif';
import { pngDataUrl } from '../../src/preview/samples/skins.js';

export { pngDataUrl };

// A w × h PNG; `colourAt(x, y)` gives [r, g, b, a] (opaque grey by default).
export const png = (w, h, colourAt = () => [128, 128, 128, 255]) => pngDataUrl(w, h, colourAt);

export const bytesOf = (dataUrl) => Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');

export const file = (name, dataUrl, mimeType = 'image/png') => ({ name, mimeType, buffer: bytesOf(dataUrl) });

// A 64 × 32 GIF of `frames` frames, frame t filled with palette colour t + 1,
// each lasting `delay` hundredths of a second.
export function gif(frames = 3, delay = 3, w = 64, h = 32) {
  const buffer = new Uint8Array(w * h * frames + 4096);
  const palette = [0x000000, 0xff0000, 0x00ff00, 0x0000ff];
  const writer = new omggif.GifWriter(buffer, w, h, { loop: 0, palette });
  for (let t = 0; t < frames; t++) writer.addFrame(0, 0, w, h, Array.from({ length: w * h }, () => (t % 3) + 1), { delay });
  return 'data:image/gif;base64,' + Buffer.from(buffer.subarray(0, writer.end())).toString('base64');
}

// The pixels of the page's image `selector` at the given points, as [r, g, b, a].
export function pixelsOf(page, selector, points) {
  return page.evaluate(
    async ([css, at]) => {
      const img = document.querySelector(css);
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return {
        size: [img.naturalWidth, img.naturalHeight],
        pixels: at.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)),
      };
    },
    [selector, points],
  );
}
