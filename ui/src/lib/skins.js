// The rules of the Skins screen and the cape maker that need no canvas: which
// pictures may be shown, how a dropped image is sorted, and the sizes and times
// of a cape texture.

// Mojang serves skin and cape textures from this host only.
export const textureHost = 'https://textures.minecraft.net/';

export const capeNameLimit = 40;
export const maxCapeFrames = 128;
// 2048 × 2048: the most pixels a cape texture may hold, whatever its frame count.
const capePixelBudget = 8_388_608;

export const noPreviewImage = 'The skin image could not be loaded for the preview.';

// Profile addresses arrive as "http://"; the page loads them over https.
export function httpsUrl(url) {
  return typeof url === 'string' && url.startsWith('http://') ? 'https://' + url.slice(7) : url;
}

// A picture the page may show: an inline image, or a texture of Mojang's host.
// Anything else (another host, script, a local path) is none.
export function safeImage(url) {
  if (typeof url !== 'string') return null;
  const https = httpsUrl(url);
  if (https.startsWith('data:image/') || https.startsWith(textureHost)) return https;
  return null;
}

// A picture address as a CSS url(), quotes and backslashes escaped so the address
// stays one value.
export const cssUrl = (url) => `url("${String(url).replace(/["\\\n]/g, (c) => (c === '\n' ? '' : '\\' + c))}")`;

// The last part of a path, whichever separator it uses.
export function fileNameOf(path) {
  const name = String(path ?? '').split(/[\\/]/).pop();
  return name === '' ? 'image' : name;
}

export const skinNameOf = (fileName) => String(fileName).replace(/\.png$/i, '');

// At most `limit` characters, counted as code points, so a character outside the
// basic plane is never cut in half.
export function cutCodePoints(text, limit) {
  const points = Array.from(String(text ?? ''));
  return points.length <= limit ? String(text ?? '') : points.slice(0, limit).join('');
}

export function capeNameOf(fileName) {
  const bare = String(fileName ?? '').replace(/\.[A-Za-z0-9]+$/, '');
  const name = cutCodePoints(bare, capeNameLimit);
  return name === '' ? 'My cape' : name;
}

// The old 22 by 17 cape layout, allowing for a little rounding in the artwork.
export const isOldLayout = (w, h) => Math.abs(17 * w - 22 * h) <= Math.max(w, h) / 8;

// Frames stacked top to bottom, each twice as wide as tall.
export function stackedFrames(w, h) {
  if (w >= 2 && (2 * h) % w === 0) return (2 * h) / w;
  return 1;
}

// How a dropped image of w × h is taken: a skin to upload, or the cape maker in
// "file" or "picture" mode.
export function dropKind(fileName, w, h) {
  if (w === h && (w === 64 || w === 128) && /\.png$/i.test(fileName)) return { kind: 'skin' };
  const fileLike =
    w === 2 * h || (w >= 2 && (2 * h) % w === 0) || isOldLayout(w, h) || /\.gif$/i.test(fileName);
  return { kind: 'cape', mode: fileLike ? 'file' : 'picture' };
}

// The texture a cape file becomes, from its first frame (w × h) and frame count:
// { width, frameHeight, old, box } with the artwork's box for the old layout, or
// { offer } when the image has no cape layout.
export function capeLayout(w, h, frames) {
  const old = isOldLayout(w, h);
  if (w !== 2 * h && !old) {
    return {
      offer: true,
      error: `This image is ${w} by ${h}, not a cape layout (twice as wide as tall, or 22 by 17). Use it as a picture instead?`,
    };
  }
  let width = old ? Math.round((w * 64) / 22) : w;
  width = Math.max(64, Math.min(width, 2048, Math.floor(Math.sqrt(capePixelBudget / frames))));
  if (width % 2 === 1) width -= 1;
  const frameHeight = width / 2;
  const box = old ? { w: Math.round((width * 22) / 64), h: Math.round((frameHeight * 17) / 32) } : null;
  return { width, frameHeight, old, box };
}

export const speedFactor = (speed) => 2 ** speed;

// The time per frame sent with an animated cape; none for a still one.
export function frameTimeFor(baseMs, speed, frames) {
  if (frames <= 1) return null;
  return Math.min(1000, Math.max(20, Math.round(baseMs / speedFactor(speed))));
}

export function speedLabel(speed) {
  const factor = speedFactor(speed);
  return (factor < 1 ? factor.toFixed(2) : factor.toFixed(1)) + '×';
}

// A GIF frame's delay is in hundredths of a second; none (0) keeps the default.
export const gifFrameMs = (delayCs) => (delayCs > 0 ? Math.max(20, Math.round(delayCs * 10)) : null);

export function sizeNote(width, frameHeight, frames, old) {
  return `${width} by ${frameHeight}` + (frames > 1 ? ' · animated' : '') + (old ? ' · padded from the 22 by 17 layout' : '');
}

const hex2 = (value) => value.toString(16).padStart(2, '0');

// The edge colour of a picture cape: the average of 256 sampled pixels, dimmed.
export function edgeColourOf(pixels) {
  const sums = [0, 0, 0];
  for (let i = 0; i < 256; i++) for (let c = 0; c < 3; c++) sums[c] += pixels[i * 4 + c];
  return '#' + sums.map((sum) => hex2(Math.round((sum / 256) * 0.7))).join('');
}

export function darken(colour, factor) {
  const channel = (at) => Math.min(255, Math.max(0, Math.round(parseInt(colour.slice(at, at + 2), 16) * factor)));
  return '#' + [1, 3, 5].map((at) => hex2(channel(at))).join('');
}

// The centred part of a w × h image that covers a target of tw × th.
export function coverSource(w, h, tw, th) {
  const scale = Math.max(tw / w, th / h);
  const sw = tw / scale;
  const sh = th / scale;
  return { sx: (w - sw) / 2, sy: (h - sh) / 2, sw, sh };
}

/** @typedef {[number, number, number, number]} Rect x, y, width, height */

// The rectangles of a picture cape at 8 times Minecraft's 64 by 32 layout.
/** @type {{ width: number, height: number, area: Rect, outer: Rect, inner: Rect, elytra: Rect }} */
export const pictureCape = {
  width: 512,
  height: 256,
  area: [0, 0, 176, 136],
  outer: [8, 8, 80, 128],
  inner: [96, 8, 80, 128],
  elytra: [176, 0, 192, 176],
};

export const firstActive = (list) => (Array.isArray(list) ? list.find((entry) => entry?.state === 'ACTIVE') ?? null : null);
