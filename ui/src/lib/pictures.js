// Local pictures for the Screenshots page. Thumbnails come from an image element (the
// asset origin allows the page's canvas to read them) and are drawn at the size they
// are shown: a full 1920×1080 picture decoded per figure would hold 8 MB each.

export function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    // Decoded off the page's thread before anyone draws it.
    img.onload = () => Promise.resolve(img.decode?.()).then(() => resolve(img), () => resolve(img));
    img.onerror = () => reject(new Error('the picture could not be loaded'));
    img.src = url;
  });
}

// The crop of a picture of size iw × ih that fills w × h, centred.
export function coverCrop(iw, ih, w, h) {
  const scale = Math.max(w / iw, h / ih);
  const sw = w / scale;
  const sh = h / scale;
  return { sx: (iw - sw) / 2, sy: (ih - sh) / 2, sw, sh };
}

// The picture at `url` as PNG for the clipboard: a PNG goes as its own bytes; any
// other picture is drawn at its own size and that is encoded.
export async function pngOf(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error('the picture could not be loaded');
  const bytes = await response.blob();
  if (bytes.type === 'image/png') return bytes;
  const img = await loadImage(url);
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  canvas.getContext('2d').drawImage(img, 0, 0);
  img.src = '';
  return new Promise((resolve, reject) =>
    canvas.toBlob((png) => (png ? resolve(png) : reject(new Error('the picture could not be encoded'))), 'image/png'),
  );
}

// At most `limit` pictures decode at once, so a quick scroll never holds many full
// pictures in memory; a job whose figure went away before its turn is skipped. While
// held (`queue.hold(true)`), no job starts; the running ones finish.
export function decodeQueue(limit = 3) {
  const waiting = [];
  let running = 0;
  let held = false;
  const next = () => {
    while (!held && running < limit && waiting.length > 0) {
      const job = waiting.shift();
      if (job.cancelled) continue;
      running += 1;
      job.run().finally(() => {
        running -= 1;
        next();
      });
    }
  };
  const queue = (run) => {
    const job = { run, cancelled: false };
    waiting.push(job);
    next();
    return () => (job.cancelled = true);
  };
  queue.hold = (on) => {
    held = on;
    next();
  };
  return queue;
}

// A scroll faster than `pxPerMs` holds `queue` until it has gone slower for `settleMs`:
// pictures flown past are never decoded, and a quick scroll's frames are not spent on
// them. Call `scrolled` with each new scroll position, `stop` when the view goes.
export function holdWhileFlung(queue, { pxPerMs = 2, settleMs = 150, clock = () => performance.now() } = {}) {
  let last = null;
  let timer = null;
  return {
    scrolled(top) {
      const at = clock();
      if (last && Math.abs(top - last.top) / Math.max(1, at - last.at) > pxPerMs) {
        queue.hold(true);
        clearTimeout(timer);
        timer = setTimeout(() => queue.hold(false), settleMs);
      }
      last = { top, at };
    },
    stop() {
      clearTimeout(timer);
      queue.hold(false);
    },
  };
}
