// Serves the built interface with Vite's preview server on a loopback port and drives
// Debian's chromium against it. Nothing here downloads a browser.
import { after, before } from 'node:test';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { preview } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
export const uiRoot = join(here, '..', '..');

// How long one wait lasts before the test calls itself stuck, as in the C++ tests:
// only a stuck test ever reaches it, never a slow or loaded machine. The test
// runner has no limit of its own; the caller's (CTest, CI) ends a stuck run.
export const hangGuardMs = 120_000;
export const resultsDir = join(uiRoot, 'test-results');
// The built interface: the one the C++ build made (make test sets it), else `npm run build`'s.
const dist = process.env.CORVANEL_UI_DIST ?? join(uiRoot, 'dist');

// Debian's chromium (or CORVANEL_CHROMIUM), started so that it keeps the priority
// of its tests: see the script.
const chromiumPath = join(here, 'chromium-at-test-priority.sh');
const quietChromium = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Until the page's own promise settles (an event, a frame), failing the test once the
// hang guard runs out: Playwright's evaluate has no limit of its own, so a promise
// that never settles would hold the test for ever instead of failing it.
export async function guarded(what, promise) {
  let timer;
  const stuck = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`stuck: ${what} did not happen in ${hangGuardMs / 1000} s`)), hangGuardMs);
  });
  try {
    return await Promise.race([promise, stuck]);
  } finally {
    clearTimeout(timer);
  }
}

// A start whose port was taken by the time the server bound it is tried again on
// another, this many times in all.
const previewStarts = 5;

// The preview server, in this process, bound to `port` or, with 0 (the default), to
// one it picks as it binds. A port chosen before its server holds it can be taken
// in between by anything that binds or connects meanwhile, and even Vite checks the
// port it picks before it binds it; so a start refused for a port in use goes on
// with a new pick, saying why. The server says on which port it listens.
export async function startPreviewServer({ port = 0 } = {}) {
  if (!existsSync(join(dist, 'index.html'))) {
    throw new Error(`${dist} holds no built interface: run \`make ui\` or \`npm run build\` first`);
  }
  for (let start = 1; ; start++) {
    let server;
    try {
      server = await preview({
        root: uiRoot,
        logLevel: 'warn',
        build: { outDir: dist },
        preview: { host: '127.0.0.1', port, strictPort: true },
      });
    } catch (error) {
      if (!/already in use|EADDRINUSE/.test(error.message) || start === previewStarts) throw error;
      console.error(`preview server: ${error.message}; starting it again on a port it picks (${start + 1} of ${previewStarts})`);
      port = 0;
      continue;
    }
    const bound = server.httpServer.address().port;
    return { url: `http://127.0.0.1:${bound}/`, port: bound, stop: () => server.close() };
  }
}

// One browser on a fresh, empty profile; each test opens a page of its own.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'corvanel-ui-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: quietChromium,
    viewport: { width: 1280, height: 800 },
  });
  // Every wait and action waits for its event up to the hang guard, not Playwright's 30 s.
  context.setDefaultTimeout(hangGuardMs);
  // A screen that never comes is most often a script that threw or a chunk that did not
  // load; said as it happens, a stuck wait's report shows why.
  context.on('page', (page) => {
    page.on('pageerror', (error) => console.error(`page error at ${page.url()}: ${error.stack ?? error.message}`));
    page.on('requestfailed', (request) => {
      const why = request.failure()?.errorText ?? '';
      // A page closed or moved on cancels what it was loading; that is no fault.
      if (!why.includes('ERR_ABORTED')) console.error(`request failed at ${page.url()}: ${request.url()} (${why})`);
    });
  });
  return {
    context,
    stop: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The preview server and one browser for a test file, started before its tests and
// stopped after them; read `env.server` and `env.chrome` inside the tests. `started`
// runs once both are up, before any test.
export function withPreviewBrowser(started = async () => {}) {
  const env = { server: null, chrome: null };
  before(async () => {
    env.server = await startPreviewServer();
    env.chrome = await startBrowser();
    await started(env);
  });
  after(async () => {
    await env.chrome?.stop();
    await env.server?.stop();
  });
  return env;
}

// Everything the page complains about: script errors, console errors, and policy
// refusals (an inline style or script the shell would block).
export function collectProblems(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    const text = message.text();
    if (message.type() === 'error' && !/favicon/.test(text) && !/404/.test(text)) problems.push(`console: ${text}`);
    else if (/Content Security Policy/i.test(text)) problems.push(`policy: ${text}`);
  });
  return problems;
}

// Opens an instance from the Library by its card, with the keyboard: the Jump in
// section comes after the cards and moves them down, and a card that moves between a
// click's pointer events loses the click (Playwright checks the target only at the
// first one). Enter on the focused card opens it wherever it has moved.
export async function openFromLibrary(page, name) {
  await page.getByRole('link', { name: 'Open ' + name }).press('Enter');
}

export function screenshotPath(name) {
  mkdirSync(resultsDir, { recursive: true });
  return join(resultsDir, name);
}

// The colour a design token paints text in, written as computed styles write it.
export function tokenColour(page, token) {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, token);
}

export const textColour = (locator) => locator.evaluate((element) => getComputedStyle(element).color);

// Stops the page's clock where it is: its timers, Date and animation frames move only
// with page.clock.runFor, so a wait of the page is checked to the millisecond and costs
// no wall time. Timers due within the next second run as it stops, so stop it before
// the ones the test measures are set. The clock belongs to the browser context: it runs
// again once the test `t` has ended, for the pages that follow.
export async function stopClock(t, page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  t.after(() => page.clock.resume());
}

// Until the element's own animations (an entrance that scales it) have ended, so its
// box is the one it keeps.
export const animationsEnded = (locator) =>
  guarded(
    'the end of the animations',
    locator.evaluate(async (element) => {
      await Promise.all(element.getAnimations().map((animation) => animation.finished));
    }),
  );

// Until the page has drawn a frame and run a task after it: what a key or click did in
// its handlers, and the tasks they queued, is done and drawn. For pages without the
// scripted shell, whose settle also waits for the bridge's answers.
export const drawn = (page) =>
  guarded('a drawn frame', page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))));
