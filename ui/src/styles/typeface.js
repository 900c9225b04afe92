// The full typeface, from the variable font in npm: weight 100–900, slant up to 12°,
// and the sharpness axis that the display class turns up. Latin only: the interface is
// English. It is fetched once start-up is over and joins the page only once loaded, so
// until then the first screen's own cut ('Geologica Start', fonts.css) draws the text,
// never a blank or a fallback. The extended Latin face loads when a character needs it.
import latinUrl from '@fontsource-variable/geologica/files/geologica-latin-full-normal.woff2?url';
import latinExtUrl from '@fontsource-variable/geologica/files/geologica-latin-ext-full-normal.woff2?url';

const family = 'Geologica';
/** @type {FontFaceDescriptors} */
const axes = { style: 'oblique 0deg 12deg', weight: '100 900', display: 'swap' };
const latinRange =
  'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, ' +
  'U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD';
const latinExtRange =
  'U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, U+1D00-1DBF, ' +
  'U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF';

/** @param {string} url @param {string} unicodeRange */
const face = (url, unicodeRange) => new FontFace(family, `url(${url}) format('woff2')`, { ...axes, unicodeRange });

let adding;
/** Fetches the full face and adds it to the page; the first call does, later ones wait for it. */
export function addFullTypeface() {
  adding ??= (async () => {
    const latin = face(latinUrl, latinRange);
    try {
      await latin.load();
    } catch {
      return; // the start face and the system's keep drawing
    }
    document.fonts.add(latin);
    document.fonts.add(face(latinExtUrl, latinExtRange));
  })();
  return adding;
}
