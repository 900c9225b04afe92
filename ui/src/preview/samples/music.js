const defaultFolders = ['C:\\Users\\Sample\\Music', 'D:\\Soundtracks'];

const titles = [
  'Copper Skies', 'Slow Redstone', 'Harbour Light', 'Tide Clock', 'Salt & Iron',
  'Moss on the Rails', 'Lantern Walk', 'Glass Ocean', 'Beacon Hymn', 'Far Lands',
];

// Ten tracks: seven in the first folder and the rest in the second, or all in the
// only one; an empty folder list has no tracks.
export function musicLibrary(folders) {
  const list = Array.isArray(folders) ? folders : defaultFolders;
  if (list.length === 0) return { folders: [], tracks: [] };
  const tracks = titles.map((title, i) => {
    const folder = i < 7 || list.length === 1 ? list[0] : list[1];
    return {
      path: `${folder}\\song-${i + 1}.mp3`,
      title,
      artist: i % 2 ? 'Mira Vale' : 'The Quiet Anvils',
      album: i < 5 ? 'Lanterns Over Water' : 'Slow Redstone',
      duration_ms: 150_000 + i * 13_000,
      folder,
    };
  });
  return { folders: list, tracks };
}

// Track numbers that leave 2 when divided by 3 have no cover, to show the fallback.
export function musicCover(path) {
  const number = Number(/song-(\d+)/.exec(String(path))?.[1]);
  if (!Number.isFinite(number) || number % 3 === 2) return null;
  const hue = (number * 47) % 360;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="hsl(${hue},60%,55%)"/><stop offset="1" stop-color="hsl(${hue + 60},60%,40%)"/></linearGradient></defs>` +
    `<rect width="64" height="64" fill="url(#g)"/><circle cx="32" cy="32" r="12" fill="#0008"/></svg>`;
  return 'data:image/svg+xml;base64,' + btoa(svg);
}

export function mediaNow(playing) {
  return {
    app: 'Tunewell',
    title: 'Far Lands',
    artist: 'Mira Vale',
    album: 'Slow Redstone',
    playing,
    position_ms: 74_000 + new Date().getSeconds() * 1000,
    duration_ms: 200_000,
    can_seek: true,
    can_next: true,
    can_previous: true,
  };
}
