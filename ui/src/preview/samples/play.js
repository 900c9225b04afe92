import { hoursAgo } from '../clock.js';

export const sampleJumpIn = {
  servers: [
    { instance_id: 'pvp-practice', instance_name: 'PvP Practice', name: 'Ember Arena', ip: 'play.emberarena.test', icon: null, last_ms: hoursAgo(24) },
    { instance_id: 'everyday', instance_name: 'Everyday Optimized', name: 'Hollow Oak SMP', ip: 'hollowoak.test:25570', icon: null, last_ms: hoursAgo(50) },
    { instance_id: 'everyday', instance_name: 'Everyday Optimized', name: 'Quiet Lantern', ip: 'lantern.test', icon: null, last_ms: null },
  ],
  worlds: [
    { instance_id: 'everyday', instance_name: 'Everyday Optimized', folder: 'Riverside', name: 'Riverside', last_ms: hoursAgo(2), icon_path: null },
    { instance_id: 'everyday', instance_name: 'Everyday Optimized', folder: 'Creative Test', name: '§6Creative §fTest', last_ms: hoursAgo(96), icon_path: null },
  ],
};

// The server that never answers, to show the offline look.
const offlineServer = 'lantern.test';

export function serverStatus(ip) {
  if (ip === offlineServer) {
    return { online: false, players: null, max_players: null, latency_ms: null, motd: '', version: '', favicon: null };
  }
  return {
    online: true,
    players: ip.startsWith('play.') ? 23 : 18,
    max_players: 500,
    latency_ms: 40,
    motd: 'Welcome back! Season 4 is live.',
    version: '1.21.11',
    favicon: null,
  };
}

export const sampleGameLog = [
  '[18:40:02] [main/INFO]: Loading Minecraft 1.21.11 with Fabric Loader 0.19.5',
  '[18:40:07] [Render thread/INFO]: Backend library: LWJGL version 3.3.3',
  '[18:40:14] [Render thread/INFO]: Sound engine started',
];
