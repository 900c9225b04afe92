// Skins and capes for the preview: pictures drawn from a colour as real PNG files
// (the 3D preview reads their pixels), a profile and a library the screen can change.
import { keyHash, pixelLevel } from '../picture.js';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];

function chunk(type, data) {
  const body = [...type].map((c) => c.charCodeAt(0)).concat(data);
  return [...u32(data.length), ...body, ...u32(crc32(body))];
}

// An RGBA PNG, its pixel rows in stored (uncompressed) deflate blocks.
export function pngDataUrl(width, height, pixelAt) {
  const raw = [];
  for (let y = 0; y < height; y++) {
    raw.push(0);
    for (let x = 0; x < width; x++) raw.push(...pixelAt(x, y));
  }
  const deflate = [0x78, 0x01];
  for (let at = 0; at < raw.length; at += 65535) {
    const block = raw.slice(at, at + 65535);
    const last = at + 65535 >= raw.length ? 1 : 0;
    deflate.push(last, block.length & 255, block.length >>> 8, ~block.length & 255, (~block.length >>> 8) & 255, ...block);
  }
  let a = 1;
  let b = 0;
  for (const byte of raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  deflate.push(...u32(((b << 16) | a) >>> 0));
  const bytes = [
    137, 80, 78, 71, 13, 10, 26, 10,
    ...chunk('IHDR', [...u32(width), ...u32(height), 8, 6, 0, 0, 0]),
    ...chunk('IDAT', deflate),
    ...chunk('IEND', []),
  ];
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return 'data:image/png;base64,' + btoa(text);
}

function shaded(key, [r, g, b]) {
  const hash = keyHash(key);
  return (x, y) => {
    const f = pixelLevel(hash, x * 7 + y) / 70;
    return [Math.min(255, Math.round(r * f)), Math.min(255, Math.round(g * f)), Math.min(255, Math.round(b * f)), 255];
  };
}

// A 64 by 64 skin in one colour, with eyes on the face.
export function sampleSkinPicture(key, colour) {
  const base = shaded(key, colour);
  return pngDataUrl(64, 64, (x, y) => {
    if (y === 12 && (x === 10 || x === 13)) return [240, 240, 250, 255];
    if (x >= 32 && y < 16) return [0, 0, 0, 0];
    return base(x, y);
  });
}

export function sampleCapePicture(key, colour) {
  const base = shaded(key, colour);
  return pngDataUrl(64, 32, (x, y) => (x < 46 && y < 17 ? base(x, y) : [0, 0, 0, 0]));
}

const pictures = {
  'skin:3f1a9c0e22b47d51': sampleSkinPicture('moss', [90, 150, 80]),
  'skin:7c0e5d2a91b3f460': sampleSkinPicture('ember', [190, 90, 60]),
  'cape:b2d4e6f8a0c1e3f5': sampleCapePicture('tide', [60, 110, 190]),
};

export const skinPicture = (kind, id) => pictures[`${kind === 'cape' ? 'cape' : 'skin'}:${id}`] ?? null;

export function sampleSkinState() {
  return {
    library: {
      skins: [
        { id: '3f1a9c0e22b47d51', name: 'Moss Ranger', variant: 'classic', added_ms: 1_760_000_000_000 },
        { id: '7c0e5d2a91b3f460', name: 'Ember', variant: 'slim', added_ms: 1_750_000_000_000 },
      ],
      capes: [{ id: 'b2d4e6f8a0c1e3f5', name: 'Tide', added_ms: 1_755_000_000_000, frame_ms: null }],
      active_cape: null,
    },
    profile: {
      skins: [{ id: 'worn', state: 'ACTIVE', url: pictures['skin:3f1a9c0e22b47d51'], variant: 'CLASSIC', alias: null }],
      capes: [{ id: 'cape-migrator', state: 'INACTIVE', url: pictures['cape:b2d4e6f8a0c1e3f5'], alias: 'Migrator' }],
    },
  };
}

// The replies of the skin commands over `state` (from sampleSkinState).
export function skinReplies(state, account) {
  const profile = () => structuredClone({ id: account.uuid, name: account.name, ...state.profile });
  return {
    skin_profile: profile,
    skin_library: () => structuredClone(state.library),
    skin_image: ({ kind, id }) => skinPicture(kind, id) ?? '',
    skin_use: ({ id, variant }) => {
      const url = skinPicture('skin', id);
      if (url) state.profile.skins = [{ id, state: 'ACTIVE', url, variant: variant === 'slim' ? 'SLIM' : 'CLASSIC', alias: null }];
      return profile();
    },
    skin_set_variant: ({ variant }) => {
      for (const skin of state.profile.skins) skin.variant = variant === 'slim' ? 'SLIM' : 'CLASSIC';
      return profile();
    },
    skin_reset: () => {
      state.profile.skins = [];
      return profile();
    },
    skin_remove: ({ id }) => {
      state.library.skins = state.library.skins.filter((skin) => skin.id !== id);
      return null;
    },
    official_cape: ({ capeId }) => {
      for (const cape of state.profile.capes) cape.state = cape.id === capeId ? 'ACTIVE' : 'INACTIVE';
      return profile();
    },
    cape_set_active: ({ id }) => {
      state.library.active_cape = id ?? null;
      return null;
    },
    cape_remove: ({ id }) => {
      state.library.capes = state.library.capes.filter((cape) => cape.id !== id);
      if (state.library.active_cape === id) state.library.active_cape = null;
      return null;
    },
  };
}
