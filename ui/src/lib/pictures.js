// Local pictures for the Screenshots page. The page's policy lets script load pictures
// from the asset origin but not fetch them, so bytes come from an image element (the
// origin allows the page's canvas to read them) and thumbnails are drawn at the size
// they are shown: a full 1920×1080 picture decoded per figure would hold 8 MB each.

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

export async function pngOf(url) {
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
// pictures in memory; a job whose figure went away before its turn is skipped.
export function decodeQueue(limit = 3) {
  const waiting = [];
  let running = 0;
  const next = () => {
    while (running < limit && waiting.length > 0) {
      const job = waiting.shift();
      if (job.cancelled) continue;
      running += 1;
      job.run().finally(() => {
        running -= 1;
        next();
      });
    }
  };
  return (run) => {
    const job = { run, cancelled: false };
    waiting.push(job);
    next();
    return () => (job.cancelled = true);
  };
}
