import { inShell } from '../api/index.js';
import { appStore } from '../stores/app.svelte.js';

// Files and folders dragged onto the window, as the shell reports them with their
// real paths. `onDrop` gets the dropped paths, `onHover` whether a drag is over the
// window. Returns the function that ends the subscription. While the terms gate holds
// the launcher, a drag shows nothing and a drop does nothing.
/**
 * @param {(paths: string[]) => void} onDrop
 * @param {(over: boolean) => void} [onHover]
 */
export function onFileDrop(onDrop, onHover = () => {}) {
  if (!inShell) return () => {};
  const bridge = globalThis.__CORVANEL__;
  let ended = false;
  const stops = [];

  const subscribe = (event, handler) =>
    Promise.resolve(bridge.listen(event, handler))
      .then((stop) => {
        // Ended before the shell confirmed: end this one the moment it is in place.
        if (ended) stop?.();
        else stops.push(stop);
      })
      .catch(() => {});

  subscribe('drag-enter', () => onHover(!appStore.termsOpen));
  subscribe('drag-over', () => onHover(!appStore.termsOpen));
  subscribe('drag-leave', () => onHover(false));
  subscribe('drag-drop', (payload) => {
    onHover(false);
    if (appStore.termsOpen) return;
    const paths = Array.isArray(payload?.paths) ? payload.paths.filter((path) => typeof path === 'string') : [];
    if (paths.length > 0) onDrop(paths);
  });

  return () => {
    ended = true;
    for (const stop of stops.splice(0)) Promise.resolve(stop?.()).catch(() => {});
  };
}
