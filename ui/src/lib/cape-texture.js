// The canvas work of the cape maker: a picture made into a cape, and a cape file
// (stacked frames, the old 22 by 17 layout, or an animated GIF) made into the
// column of frames the back end stores.
import {
  capeLayout, coverSource, darken, edgeColourOf, gifFrameMs, maxCapeFrames, pictureCape, sizeNote, stackedFrames,
} from './skins.js';

export const badImage = 'That image could not be opened. Use a PNG, GIF, JPG or WebP file.';

export function loadImage(src, crossOrigin = null) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = crossOrigin;
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(badImage));
    image.src = src;
  });
}

export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('That file could not be read.'));
    reader.readAsDataURL(file);
  });
}

function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export function averageColour(image) {
  const canvas = canvasOf(16, 16);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(image, 0, 0, 16, 16);
  return edgeColourOf(ctx.getImageData(0, 0, 16, 16).data);
}

function drawCover(ctx, image, [x, y, w, h]) {
  const { sx, sy, sw, sh } = coverSource(image.naturalWidth || image.width, image.naturalHeight || image.height, w, h);
  ctx.drawImage(image, sx, sy, sw, sh, x, y, w, h);
}

// The picture on the cape's outer face and the elytra, its edges in `edgeColour`.
export function pictureTexture(image, edgeColour) {
  const canvas = canvasOf(pictureCape.width, pictureCape.height);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = edgeColour;
  ctx.fillRect(...pictureCape.area);
  drawCover(ctx, image, pictureCape.outer);
  ctx.fillStyle = darken(edgeColour, 0.8);
  ctx.fillRect(...pictureCape.inner);
  drawCover(ctx, image, pictureCape.elytra);
  return canvas.toDataURL('image/png');
}

function dataUrlBytes(dataUrl) {
  const comma = dataUrl.indexOf(',');
  const text = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Calls `visit(pixels, index)` with each of the first `count` frames composed as a
// viewer shows them: a frame's disposal says whether the next one draws over it,
// over a cleared rectangle, or over what was there before it. One buffer of the
// GIF's size holds the picture; `visit` must use it before returning.
export function eachGifFrame(reader, count, visit) {
  const { width, height } = reader;
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < count; i++) {
    const info = reader.frameInfo(i);
    const before = info.disposal === 3 ? pixels.slice() : null;
    reader.decodeAndBlitFrameRGBA(i, pixels);
    visit(pixels, i);
    if (info.disposal === 2) {
      const right = Math.min(width, info.x + info.width);
      const bottom = Math.min(height, info.y + info.height);
      for (let y = Math.max(0, info.y); y < bottom; y++) pixels.fill(0, (y * width + info.x) * 4, (y * width + right) * 4);
    } else if (before) {
      pixels.set(before);
    }
  }
}

async function gifReader(bytes) {
  const module = await import('omggif');
  const GifReader = module.GifReader ?? module.default?.GifReader;
  return new GifReader(bytes);
}

// The frames of a cape file as a source the texture is drawn from, in order.
async function capeFrames(dataUrl) {
  if (dataUrl.startsWith('data:image/gif')) {
    let reader;
    try {
      reader = await gifReader(dataUrlBytes(dataUrl));
    } catch {
      throw new Error(badImage);
    }
    const count = Math.min(maxCapeFrames, reader.numFrames());
    if (count < 1) throw new Error(badImage);
    const { width, height } = reader;
    return {
      width,
      height,
      count,
      frameMs: gifFrameMs(reader.frameInfo(0).delay),
      draw(place) {
        const scratch = canvasOf(width, height);
        const ctx = scratch.getContext('2d');
        const picture = new ImageData(width, height);
        eachGifFrame(reader, count, (pixels, index) => {
          picture.data.set(pixels);
          ctx.putImageData(picture, 0, 0);
          place(scratch, 0, 0, width, height, index);
        });
      },
    };
  }
  const image = await loadImage(dataUrl);
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  const k = stackedFrames(w, h);
  const stacked = k > 1 && k <= maxCapeFrames;
  const frameHeight = stacked ? w / 2 : h;
  return {
    width: w,
    height: frameHeight,
    count: stacked ? k : 1,
    frameMs: null,
    draw(place) {
      for (let t = 0; t < (stacked ? k : 1); t++) place(image, 0, t * frameHeight, w, frameHeight, t);
    },
  };
}

// A cape file as a texture: { texture, firstFrame, frames, frameMs, note } with
// `frameMs` the file's own time per frame (or none), or { error, offer: true } for
// an image without a cape layout. Rejects with the text to show.
export async function capeFileTexture(dataUrl) {
  const source = await capeFrames(dataUrl);
  const layout = capeLayout(source.width, source.height, source.count);
  if (layout.offer) return { error: layout.error, offer: true };
  const { width, frameHeight, old, box } = layout;
  const canvas = canvasOf(width, frameHeight * source.count);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  source.draw((picture, sx, sy, sw, sh, t) => {
    const [dw, dh] = old ? [box.w, box.h] : [width, frameHeight];
    ctx.drawImage(picture, sx, sy, sw, sh, 0, t * frameHeight, dw, dh);
  });
  const first = canvasOf(width, frameHeight);
  first.getContext('2d').drawImage(canvas, 0, 0, width, frameHeight, 0, 0, width, frameHeight);
  return {
    texture: canvas.toDataURL('image/png'),
    firstFrame: first.toDataURL('image/png'),
    frames: source.count,
    frameMs: source.frameMs,
    note: sizeNote(width, frameHeight, source.count, old),
  };
}
