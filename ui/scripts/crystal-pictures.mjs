// Draws the four 16 x 16 crystal pictures (a violet crystal from a low bud to a full
// cluster, standing on the bottom edge) into src/assets/crystal/. The pictures are
// committed; run this only after changing the drawings:
//   node scripts/crystal-pictures.mjs
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const palette = {
  '.': [0, 0, 0, 0],
  o: [0x2a, 0x12, 0x52, 255], // outline
  d: [0x4d, 0x25, 0x9a, 255], // shadow side
  m: [0x7b, 0x44, 0xd6, 255], // body
  l: [0xa8, 0x7c, 0xf2, 255], // lit side
  h: [0xe8, 0xda, 0xff, 255], // glint
};

const drawings = {
  small: [
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '.......oo.......',
    '......ohmo......',
    '......olmdo.....',
    '.....olhmdo.....',
    '.....olmmddo....',
    '....oolmmmddo...',
  ],
  medium: [
    '................',
    '................',
    '................',
    '................',
    '................',
    '................',
    '.......oo.......',
    '......ohmo......',
    '......olmo......',
    '......olmdo.....',
    '..oo..olmdo.....',
    '.ohmo.lhmdo.oo..',
    '.olmdoolmmdohmo.',
    '.olmdolhmmdolmdo',
    'olmmddolmmddlmdo',
    'ooooooooooooooo.',
  ],
  large: [
    '................',
    '................',
    '.......oo.......',
    '......ohmo......',
    '......olmo......',
    '......olmdo.....',
    '......lhmdo.....',
    '..oo..olmdo.....',
    '.ohmo.olmmdo....',
    '.olmo.lhmmdo.oo.',
    '.olmdoolmmdoohmo',
    '.olmdolhmmmdolmo',
    '.olmmdolmmmdolmd',
    'olhmmdolmmmdlmdo',
    'olmmmddlmmmddmdo',
    'oooooooooooooooo',
  ],
  cluster: [
    '.......oo.......',
    '......ohmo......',
    '......olmo......',
    '......lhmdo.....',
    '..oo..olmdo.....',
    '.ohmo.olmdo..oo.',
    '.olmo.lhmmdoohmo',
    '.olmdoolmmdoolmo',
    '.lhmdolhmmdolmdo',
    '.olmdoolmmdolhmd',
    'ohmmdolhmmmdolmd',
    'olmmddolmmmdolmd',
    'olhmmdolmmmddlmo',
    'olmmmdlhmmmddmdo',
    'olmmmddlmmmddmdo',
    'oooooooooooooooo',
  ],
};

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), 8 + data.length);
  return out;
}

function png(rows) {
  const size = rows.length;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const raw = Buffer.concat(
    rows.map((row) => {
      if (row.length !== size) throw new Error(`row "${row}" is not ${size} wide`);
      return Buffer.from([0, ...[...row].flatMap((ch) => palette[ch])]);
    }),
  );
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'assets', 'crystal');
mkdirSync(out, { recursive: true });
for (const [name, rows] of Object.entries(drawings)) writeFileSync(join(out, `${name}.png`), png(rows));
