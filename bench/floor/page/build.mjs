// Builds the minimal Svelte page with the interface's own Vite, Svelte and
// plugin, into one HTML file with its script and style inline, for the floor
// program to load: node build.mjs <out.html>. Run from a folder whose
// node_modules is the interface's (bench/window_startup.sh links it).
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

const here = fileURLToPath(new URL('.', import.meta.url));
const out = process.argv[2];
await build({
  root: here,
  configFile: false,
  logLevel: 'warn',
  plugins: [svelte({ compilerOptions: { css: 'injected' } })],
  build: {
    outDir: here + 'dist',
    emptyOutDir: true,
    lib: { entry: here + 'main.js', formats: ['iife'], name: 'page', fileName: () => 'page.js' },
  },
});
const script = (await readFile(here + 'dist/page.js', 'utf8')).replaceAll('</script', '<\\/script');
await writeFile(out, `<!doctype html><meta charset="utf-8"><title>page</title><div id="app"></div><script>${script}</script>\n`);
