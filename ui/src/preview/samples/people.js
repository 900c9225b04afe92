import { secondsAgo } from '../clock.js';

export const sampleAccounts = [
  { uuid: '5b1f3e2a9c7d4e8fa1b2c3d4e5f60718', name: 'Quillmoth', skin_url: null, active: true },
  { uuid: '9e8d7c6b5a4f43e2b1c0d9e8f7a6b5c4', name: 'Tidewren', skin_url: null, active: false },
];

export const sampleProfile = { id: sampleAccounts[0].uuid, name: sampleAccounts[0].name, skins: [], capes: [] };

export const sampleSkinLibrary = { skins: [], capes: [], active_cape: null };

export const sampleFriends = {
  connected: true,
  friends: [
    { uuid: 'a1b2c3d4e5f6478890abcdef12345678', name: 'Marrowfinch', online: true, lastSeen: secondsAgo(0), since: secondsAgo(24 * 60), skin: null },
    { uuid: 'b2c3d4e5f6a7489901bcdef123456789', name: 'Lumenhollow', online: false, lastSeen: secondsAgo(30), since: secondsAgo(24 * 200), skin: null },
  ],
  incoming: [{ uuid: 'c3d4e5f6a7b8490a12cdef1234567890', name: 'Pebblewick', created: secondsAgo(5) }],
  outgoing: [{ uuid: 'd4e5f6a7b8c94a1b23def12345678901', name: 'Ashgrove_77', created: secondsAgo(50) }],
  shares: [
    {
      id: 'share-1',
      from: 'a1b2c3d4e5f6478890abcdef12345678',
      fromName: 'Marrowfinch',
      kind: 'modpack',
      title: 'Cozy Builders',
      payload: { minecraft: '1.21.11', loader: 'fabric', mods: Array.from({ length: 24 }, (_, i) => ({ project: `mod${i + 1}` })) },
      created: secondsAgo(3),
    },
    {
      id: 'share-2',
      from: 'b2c3d4e5f6a7489901bcdef123456789',
      fromName: 'Lumenhollow',
      kind: 'pack',
      title: 'Soft Stone',
      payload: { project: 'softstone', version: 'sS4v1d2e' },
      created: secondsAgo(28),
    },
  ],
};

export const initialSpotifyLinks = [
  { kind: 'playlist', id: '4pLrQm8sTvW2xYz0aBcDeF', title: 'Deep Focus Mining', image: null },
  { kind: 'playlist', id: '7hJkLm3nPqRs5tUv9wXyZa', title: 'Nether Night Drive', image: null },
  { kind: 'album', id: '2aBcDeFgHiJkLmNoPqRsTu', title: 'Lanterns Over Water', image: null },
];

const anvils = { id: '3aRtIsT001', name: 'The Quiet Anvils' };
const mira = { id: '3aRtIsT002', name: 'Mira Vale' };

// Spotify songs as the online service lists them; the last search song has no album
// page, so its album shows as plain text.
const song = (id, name, artist, album, albumId, seconds) => ({
  id, name, artists: artist.name, artist, album, albumId, image: null, duration_ms: seconds * 1000,
});

export const sampleSpotifySearch = {
  tracks: [
    song('1tRaCk0001', 'Copper Skies', anvils, 'Lanterns Over Water', '2aLbUm0001', 201),
    song('1tRaCk0002', 'Slow Redstone', mira, 'Slow Redstone', '2aLbUm0002', 187),
    song('1tRaCk0006', 'Far Lands (Live)', mira, 'Live at the Anvil', null, 245),
  ],
  albums: [
    { id: '2aLbUm0001', name: 'Lanterns Over Water', artists: 'The Quiet Anvils', image: null, year: 2024, type: 'album' },
    { id: '2aLbUm0002', name: 'Slow Redstone', artists: 'Mira Vale', image: null, year: 2025, type: 'single' },
  ],
  artists: [
    { id: anvils.id, name: anvils.name, image: null },
    { id: mira.id, name: mira.name, image: null },
  ],
  playlists: [{ id: '4pLaYlIsT1', name: 'Builders at Dusk', owner: 'Quillmoth', image: null }],
};

export function sampleSpotifyItem(kind, id) {
  if (kind === 'album') {
    return {
      id,
      name: 'Lanterns Over Water',
      artists: anvils.name,
      artist: anvils,
      year: 2024,
      type: 'album',
      image: null,
      cover: null,
      tracks: [
        song('1tRaCk0003', 'Harbour Light', anvils, 'Lanterns Over Water', id, 214),
        song('1tRaCk0004', 'Tide Clock', anvils, 'Lanterns Over Water', id, 176),
        song('1tRaCk0005', 'Salt & Iron', anvils, 'Lanterns Over Water', id, 232),
      ],
    };
  }
  if (kind === 'artist') {
    return {
      id,
      name: id === anvils.id ? anvils.name : mira.name,
      image: null,
      cover: null,
      genres: ['ambient', 'folk'],
      followers: 48_200,
      albums: [
        { id: '2aLbUm0001', name: 'Lanterns Over Water', artists: anvils.name, image: null, year: 2024, type: 'album' },
        { id: '2aLbUm0002', name: 'Slow Redstone', artists: mira.name, image: null, year: 2025, type: 'single' },
      ],
    };
  }
  // Spotify gives apps a playlist's details without its songs.
  return {
    id, name: 'Builders at Dusk', owner: 'Quillmoth', description: 'Calm songs for long builds', image: null, cover: null, tracks: [],
  };
}

