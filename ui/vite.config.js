import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The shell's policy: no inline style or script, everything from the app origin.
// The preview server sends the same rules so the browser tests catch a breach. The
// preview's local pictures are data addresses, fetched as the shell's page fetches
// the asset origin.
const shellLikePolicy = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data: https://textures.minecraft.net",
  "media-src 'self' blob:",
  "font-src 'self'",
  "connect-src 'self' data: https://textures.minecraft.net",
].join('; ');

export default defineConfig({
  // Absolute asset paths: the shell answers any address it does not know with the
  // index page, so the page may load at a nested path and must find "/assets/" there.
  base: '/',
  plugins: [svelte()],
  // Unit tests run the client build of Svelte, so runes behave as in the page.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset becomes a file of its own; inlined data URLs would hide fonts in the CSS.
    assetsInlineLimit: 0,
    // The 3D skin viewer (three.js) is one chunk of its own, loaded only by the Skins screen.
    chunkSizeWarningLimit: 600,
  },
  // The command contract lives with the back end; the dev server may serve that one file.
  server: {
    fs: { allow: ['.', fileURLToPath(new URL('../app/commands.json', import.meta.url))] },
  },
  preview: {
    headers: { 'Content-Security-Policy': shellLikePolicy },
  },
  test: {
    include: ['src/**/*.test.js'],
    environment: './src/test/page-environment.js',
    // The one hang guard of every test, not a speed check: the first fresh import of the
    // store compiles its whole module graph, which took over 30 s beside the C++ build.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
