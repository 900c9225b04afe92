import { GifReader, GifWriter } from 'omggif';
import { describe, expect, it } from 'vitest';
import { eachGifFrame } from './cape-texture.js';
import {
  capeLayout, capeNameOf, cssUrl, coverSource, cutCodePoints, darken, dropKind, edgeColourOf, fileNameOf, frameTimeFor,
  gifFrameMs, safeImage, skinNameOf, speedLabel, stackedFrames,
} from './skins.js';

describe('dropped images', () => {
  it.each([
    ['A.PNG', 64, 64, { kind: 'skin' }],
    ['big.png', 128, 128, { kind: 'skin' }],
    ['photo.jpg', 64, 64, { kind: 'cape', mode: 'file' }],
    ['cape.png', 64, 32, { kind: 'cape', mode: 'file' }],
    ['photo.jpg', 1920, 1080, { kind: 'cape', mode: 'picture' }],
    ['old.png', 44, 34, { kind: 'cape', mode: 'file' }],
    ['old.png', 22, 17, { kind: 'cape', mode: 'file' }],
    ['frames.png', 64, 96, { kind: 'cape', mode: 'file' }],
    ['odd.png', 100, 30, { kind: 'cape', mode: 'picture' }],
    ['any.GIF', 300, 300, { kind: 'cape', mode: 'file' }],
    ['square.png', 32, 32, { kind: 'cape', mode: 'file' }],
  ])('%s of %i × %i', (name, w, h, expected) => {
    expect(dropKind(name, w, h)).toEqual(expected);
  });

  it.each([
    ['/home/p/Skins/A.PNG', 'A.PNG', 'A'],
    ['C:\\Users\\p\\steve.png', 'steve.png', 'steve'],
    ['/home/p/', 'image', 'image'],
    ['x.png.png', 'x.png.png', 'x.png'],
  ])('the name of %s', (path, file, skin) => {
    expect(fileNameOf(path)).toBe(file);
    expect(skinNameOf(file)).toBe(skin);
  });
});

describe('cape texture sizes', () => {
  it.each([
    // first frame w × h, frames → width, frame height, old layout, box
    [64, 32, 1, 64, 32, false, null],
    [64, 32, 2, 64, 32, false, null],
    [44, 34, 1, 128, 64, true, { w: 44, h: 34 }],
    [22, 17, 1, 64, 32, true, { w: 22, h: 17 }],
    [4096, 2048, 1, 2048, 1024, false, null],
    [1000, 500, 1, 1000, 500, false, null],
    [1024, 512, 128, 256, 128, false, null],
    [2048, 1024, 2, 2048, 1024, false, null],
    [2048, 1024, 3, 1672, 836, false, null],
    [16, 8, 1, 64, 32, false, null],
  ])('%i × %i in %i frames', (w, h, frames, width, frameHeight, old, box) => {
    expect(capeLayout(w, h, frames)).toEqual({ width, frameHeight, old, box });
  });

  it('never holds more than 2048 × 2048 pixels, and its width is even', () => {
    for (let frames = 1; frames <= 128; frames++) {
      const { width, frameHeight } = capeLayout(4096, 2048, frames);
      expect(width % 2).toBe(0);
      expect(width * frameHeight * frames).toBeLessThanOrEqual(4_194_304);
    }
  });

  it('offers a picture for an image without a cape layout', () => {
    expect(capeLayout(1000, 700, 1)).toEqual({
      offer: true,
      error: 'This image is 1000 by 700, not a cape layout (twice as wide as tall, or 22 by 17). Use it as a picture instead?',
    });
  });

  it.each([
    [64, 64, 2],
    [64, 32, 1],
    [64, 96, 3],
    [256, 128 * 128, 128],
    [256, 129 * 128, 129],
    [100, 30, 1],
    [1, 8, 1],
  ])('%i × %i is %i stacked frames', (w, h, k) => {
    expect(stackedFrames(w, h)).toBe(k);
  });
});

describe('frame time', () => {
  it.each([
    [30, 0, 2, 30],
    [30, 2, 2, 20],
    [5000, 0, 2, 1000],
    [100, -2, 4, 400],
    [100, 1, 2, 50],
    [100, 0, 1, null],
  ])('base %i ms at speed %d over %i frames', (base, speed, frames, expected) => {
    expect(frameTimeFor(base, speed, frames)).toBe(expected);
  });

  it.each([
    [3, 30],
    [1, 20],
    [500, 5000],
    [0, null],
  ])('a GIF delay of %i hundredths', (delay, ms) => {
    expect(gifFrameMs(delay)).toBe(ms);
  });

  it.each([
    [-2, '0.25×'],
    [-1, '0.50×'],
    [0, '1.0×'],
    [2, '4.0×'],
  ])('speed %d reads %s', (speed, label) => {
    expect(speedLabel(speed)).toBe(label);
  });
});

describe('names', () => {
  it.each([
    ['Sunset.png', 'Sunset'],
    ['archive.tar.GZ', 'archive.tar'],
    ['.png', 'My cape'],
    ['', 'My cape'],
    ['a'.repeat(50) + '.gif', 'a'.repeat(40)],
    ['😀'.repeat(41) + '.png', '😀'.repeat(40)],
  ])('the cape name of %j', (file, name) => {
    expect(capeNameOf(file)).toBe(name);
  });

  it('cuts by characters, never inside a surrogate pair', () => {
    const text = 'a' + '😀'.repeat(45);
    const cut = cutCodePoints(text, 40);
    expect(Array.from(cut)).toHaveLength(40);
    expect(cut.endsWith('😀')).toBe(true);
    expect(cutCodePoints('short', 40)).toBe('short');
  });
});

describe('pictures the page may show', () => {
  it.each([
    ['http://textures.minecraft.net/texture/abc', 'https://textures.minecraft.net/texture/abc'],
    ['https://textures.minecraft.net/texture/abc', 'https://textures.minecraft.net/texture/abc'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['https://textures.minecraft.net.evil.example/x', null],
    ['https://elsewhere.example/skin.png', null],
    ['javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['/home/p/skin.png', null],
    ['', null],
    [null, null],
    [42, null],
  ])('%j', (url, shown) => {
    expect(safeImage(url)).toBe(shown);
  });
});

it('keeps a texture address one CSS value', () => {
  expect(cssUrl('https://textures.minecraft.net/a")), url("https://elsewhere.example/x')).toBe(
    'url("https://textures.minecraft.net/a\\")), url(\\"https://elsewhere.example/x")',
  );
  expect(cssUrl('data:image/png;base64,AB\\C\nD')).toBe('url("data:image/png;base64,AB\\\\CD")');
});

describe('picture capes', () => {
  it('cover-fits from the centre', () => {
    expect(coverSource(1000, 500, 80, 128)).toEqual({ sx: 343.75, sy: 0, sw: 312.5, sh: 500 });
    const tall = coverSource(100, 400, 192, 176);
    expect([tall.sx, tall.sw]).toEqual([0, 100]);
    expect(tall.sh).toBeCloseTo(91.667, 3);
    expect(tall.sy).toBeCloseTo(154.167, 3);
  });

  it('takes the dimmed average of the sampled pixels, alpha aside', () => {
    const pixels = new Uint8ClampedArray(256 * 4);
    for (let i = 0; i < 256; i++) pixels.set(i < 128 ? [200, 100, 0, 0] : [100, 0, 50, 255], i * 4);
    expect(edgeColourOf(pixels)).toBe('#692312');
  });

  it.each([
    ['#3b2a5c', 0.8, '#2f224a'],
    ['#ffffff', 0.8, '#cccccc'],
    ['#000000', 0.8, '#000000'],
    ['#808080', 2, '#ffffff'],
  ])('%s darkened by %d', (colour, factor, expected) => {
    expect(darken(colour, factor)).toBe(expected);
  });
});

// A GIF of 4 × 2 in three frames: the first fills it red, the second (with the
// disposal under test) puts a green pixel at (1, 0), the third a blue one at (2, 1);
// the transparent index keeps what lies below.
function threeFrameGif(disposal) {
  const buffer = new Uint8Array(4096);
  const writer = new GifWriter(buffer, 4, 2, { loop: 0, palette: [0x000000, 0xff0000, 0x00ff00, 0x0000ff] });
  writer.addFrame(0, 0, 4, 2, [1, 1, 1, 1, 1, 1, 1, 1], { delay: 3, disposal: 1 });
  writer.addFrame(1, 0, 1, 1, [2], { delay: 3, disposal, transparent: 0 });
  writer.addFrame(2, 1, 1, 1, [3], { delay: 3, disposal: 1, transparent: 0 });
  return new GifReader(buffer.subarray(0, writer.end()));
}

const colours = (pixels) =>
  Array.from({ length: pixels.length / 4 }, (_, i) => {
    const [r, g, b, a] = pixels.slice(i * 4, i * 4 + 4);
    if (a === 0) return '.';
    return r ? 'r' : g ? 'g' : b ? 'b' : 'k';
  }).join('');

describe('GIF frames', () => {
  it.each([
    // frame disposal → what each frame shows, row by row
    [1, ['rrrrrrrr', 'rgrrrrrr', 'rgrrrrbr']],
    [2, ['rrrrrrrr', 'rgrrrrrr', 'r.rrrrbr']],
    [3, ['rrrrrrrr', 'rgrrrrrr', 'rrrrrrbr']],
  ])('composed under disposal %i', (disposal, expected) => {
    const reader = threeFrameGif(disposal);
    const seen = [];
    eachGifFrame(reader, 3, (pixels) => seen.push(colours(pixels)));
    expect(seen).toEqual(expected);
    expect(gifFrameMs(reader.frameInfo(0).delay)).toBe(30);
  });

  it('stops at the count it was given', () => {
    const seen = [];
    eachGifFrame(threeFrameGif(1), 2, (_, index) => seen.push(index));
    expect(seen).toEqual([0, 1]);
  });
});
