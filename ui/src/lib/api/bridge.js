// The shell injects window.__CORVANEL__ before any page script runs; without it the
// page is an ordinary browser tab and the preview back end answers instead.

export const bridge = globalThis.__CORVANEL__ ?? null;

export const inShell = bridge !== null;
