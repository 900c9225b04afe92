// A 16 × 16 pixel picture drawn from a key, so every sample slot and texture has a
// stable look of its own without shipping images.

export function keyHash(text) {
  let hash = 0;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) >>> 0;
  return hash;
}

export function pixelLevel(hash, k) {
  return 30 + ((hash >>> (k % 13)) & 31) + (k % 7) * 4;
}

function shade(colour, level) {
  const factor = Math.min(1, (level + 10) / 100);
  const channel = (at) => Math.round(parseInt(colour.slice(at, at + 2), 16) * factor);
  return `rgb(${channel(1)},${channel(3)},${channel(5)})`;
}

export function generatedPicture(key, colour) {
  const hash = keyHash(key);
  const own = typeof colour === 'string' && /^#[0-9a-fA-F]{6}$/.test(colour);
  let cells = '';
  for (let k = 0; k < 256; k++) {
    const level = pixelLevel(hash, k);
    const fill = own ? shade(colour, level) : `hsl(${hash % 360},30%,${level}%)`;
    cells += `<rect x="${k % 16}" y="${Math.floor(k / 16)}" width="1" height="1" fill="${fill}"/>`;
  }
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" shape-rendering="crispEdges">${cells}</svg>`;
  return 'data:image/svg+xml;base64,' + btoa(svg);
}
