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

const track = (id, name, artist) => ({ kind: 'track', id, title: name, artist, image: null });

export const sampleSpotifySearch = {
  tracks: [track('1tRaCk0001', 'Copper Skies', 'The Quiet Anvils'), track('1tRaCk0002', 'Slow Redstone', 'Mira Vale')],
  albums: [{ kind: 'album', id: '2aLbUm0001', title: 'Lanterns Over Water', artist: 'The Quiet Anvils', image: null }],
  artists: [
    { kind: 'artist', id: '3aRtIsT001', title: 'The Quiet Anvils', image: null },
    { kind: 'artist', id: '3aRtIsT002', title: 'Mira Vale', image: null },
  ],
  playlists: [{ kind: 'playlist', id: '4pLaYlIsT1', title: 'Builders at Dusk', image: null }],
};

export function sampleSpotifyItem(kind, id) {
  if (kind === 'album') {
    return {
      kind,
      id,
      title: 'Lanterns Over Water',
      artist: 'The Quiet Anvils',
      image: null,
      tracks: [track('1tRaCk0003', 'Harbour Light', 'The Quiet Anvils'), track('1tRaCk0004', 'Tide Clock', 'The Quiet Anvils'), track('1tRaCk0005', 'Salt & Iron', 'The Quiet Anvils')],
    };
  }
  if (kind === 'artist') {
    return { kind, id, title: 'Mira Vale', image: null, albums: [{ kind: 'album', id: '2aLbUm0002', title: 'Slow Redstone', image: null }] };
  }
  return { kind: 'playlist', id, title: 'Builders at Dusk', image: null, tracks: [] };
}

