// Sounds made by the tests, and the music library records that list them.

// A mono 16-bit WAV of a quiet tone.
export function wav(seconds, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const bytes = Buffer.alloc(44 + samples * 2);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + samples * 2, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) bytes.writeInt16LE(Math.round(2000 * Math.sin(i / 3)), 44 + i * 2);
  return bytes;
}

export const track = (name, seconds, folder = '/m') => ({
  path: `${folder}/${name}.wav`, title: name, artist: 'Test', album: 'Bench', duration_ms: seconds * 1000, folder,
});

// Answers the page's asset addresses: each path in `lengths` as a WAV of that many
// seconds, anything else 404.
export function serveSongs(page, lengths) {
  return page.route(
    (url) => url.pathname === '/asset',
    (route) => {
      const path = new URL(route.request().url()).searchParams.get('path');
      const seconds = lengths[path];
      if (seconds === undefined) return route.fulfill({ status: 404, body: 'missing' });
      return route.fulfill({ status: 200, contentType: 'audio/wav', body: wav(seconds) });
    },
  );
}
