// A scripted stand-in for the shell's bridge (window.__CORVANEL__), installed before
// the interface's script runs, so the page believes it is inside the window:
//   replies   command → value it answers with
//   failures  command → text it rejects with, or { message, kind, said, wait_s }: a
//             rejection as the shell's bridge makes one, with the failure's kind
//   hold      commands whose calls wait until the test releases them
//   carried   command → reply the shell brought in with the page (takeStartReply),
//             each handed out once; by default none, and the page asks for all
//   holdListens  subscriptions wait for their reply until the test releases them,
//             and, as in the shell's bridge, the page hears nothing until then
// In the page, window.__shell holds the call log and the controls: emit an event,
// release a held call, change a reply, play a file drag; and the pictures the page
// loaded by script.

import { collectProblems, guarded } from './harness.js';

const termsVersion = '2026-10-25/2026-10-25';

export const shellDefaults = {
  app_info: { version: '1.0.5', data_dir: '/data', client_versions: ['1.21.11'] },
  get_settings: {
    offline_name: 'Player', default_memory_mb: 4096, theme: 'dark', check_updates: false, update_repo: '',
    update_channel: 'stable', minimize_on_play: true, accepted_terms: termsVersion, discord_status: true,
    discord_show_server: true, instant_play: false, instant_play_checked: true, music_folders: [], spotify_links: [],
  },
  list_accounts: [],
  list_instances: [],
};

// Runs in the page, before any of its own script.
function installShell({ defaults, script }) {
  const calls = [];
  const handlers = new Map();
  const held = new Map();
  const replies = { ...defaults, ...script.replies };
  const failures = { ...script.failures };
  const hold = new Set(script.hold ?? []);
  const carried = new Map(Object.entries(script.carried ?? {}));
  const heldListens = [];
  const taken = [];
  const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  // Answers whose handlers in the page have not run yet (a held call counts from
  // its release): each counts until a task queued after its handlers has run.
  let unanswered = 0;
  const later = () => setTimeout(() => (unanswered -= 1));
  const counted = (promise) => {
    unanswered += 1;
    promise.then(later, later);
    return promise;
  };
  const released = () => {
    unanswered += 1;
    later();
  };
  // Pictures the page loads by script (an Image given its `src`): each with its address,
  // its CORS mode and whether its load or error has been handled. That is marked by a
  // task queued after the event's handlers: a message, which a stopped clock does not
  // hold back.
  const pictures = [];
  const afterHandlers = (() => {
    const channel = new MessageChannel();
    const queued = [];
    channel.port1.onmessage = () => queued.shift()();
    return (task) => {
      queued.push(task);
      channel.port2.postMessage(null);
    };
  })();
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    ...src,
    set(value) {
      src.set.call(this, value);
      const picture = { src: src.get.call(this), crossOrigin: this.crossOrigin, settled: false };
      pictures.push(picture);
      const settled = () => afterHandlers(() => (picture.settled = true));
      this.addEventListener('load', settled, { once: true });
      this.addEventListener('error', settled, { once: true });
    },
  });

  const rejection = (failure) => {
    if (failure === null || typeof failure !== 'object') return failure;
    const { message, ...carried } = failure;
    return Object.assign(new Error(message), carried, { name: 'CommandFailure' });
  };
  const answer = (cmd) => {
    if (Object.hasOwn(failures, cmd)) return Promise.reject(rejection(failures[cmd]));
    return Promise.resolve(plain(replies[cmd]) ?? null);
  };

  window.__CORVANEL__ = {
    invoke(cmd, args) {
      calls.push(args === undefined ? { cmd } : { cmd, args: plain(args) });
      if (hold.has(cmd)) {
        return new Promise((resolve, reject) => {
          if (!held.has(cmd)) held.set(cmd, []);
          held.get(cmd).push({ resolve, reject });
        });
      }
      return counted(answer(cmd));
    },
    listen(event, handler) {
      calls.push({ listen: event });
      const entry = { handler };
      const register = () => {
        if (!handlers.has(event)) handlers.set(event, new Set());
        handlers.get(event).add(entry);
        return () => {
          handlers.get(event).delete(entry);
          return Promise.resolve();
        };
      };
      if (script.holdListens) return new Promise((resolve) => heldListens.push(() => resolve(register())));
      return Promise.resolve(register());
    },
    // The page's own server answers this with its index page, so a local picture
    // fails to load as a missing file would.
    assetUrl: (path) => '/asset?path=' + encodeURIComponent(path),
    takeStartReply(cmd) {
      if (!carried.has(cmd)) return null;
      const value = plain(carried.get(cmd));
      carried.delete(cmd);
      taken.push(cmd);
      return { value };
    },
  };

  // The page as its script left it: the frame as first mounted, before any task
  // that an answer queued could have changed it.
  document.addEventListener('DOMContentLoaded', () => (window.__shell.firstFrame = document.body.textContent), {
    once: true,
  });

  const emit = (event, payload) => {
    // A copy: a handler may unsubscribe while the event is handed round.
    // oxlint-disable-next-line no-useless-spread
    for (const { handler } of [...(handlers.get(event) ?? [])]) handler(plain(payload));
  };

  window.__shell = {
    calls,
    taken,
    emit,
    commands: () => calls.filter((c) => c.cmd).map((c) => c.cmd),
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    listeners: (event) => handlers.get(event)?.size ?? 0,
    unanswered: () => unanswered,
    pictures: () => pictures.map((picture) => ({ ...picture })),
    heldCount: (cmd) => held.get(cmd)?.length ?? 0,
    heldListens: () => heldListens.length,
    releaseListens() {
      for (const release of heldListens.splice(0)) release();
      released();
    },
    // Settles the oldest held call of `cmd`: { value } or { error }.
    release(cmd, outcome = {}) {
      const waiting = held.get(cmd)?.shift();
      if (!waiting) throw new Error('no held call of ' + cmd);
      if (outcome.error !== undefined) waiting.reject(outcome.error);
      else waiting.resolve(plain(outcome.value) ?? null);
      released();
    },
    // Settles the newest held call of `cmd`, to answer calls out of order.
    releaseNewest(cmd, outcome = {}) {
      const waiting = held.get(cmd)?.pop();
      if (!waiting) throw new Error('no held call of ' + cmd);
      if (outcome.error !== undefined) waiting.reject(outcome.error);
      else waiting.resolve(plain(outcome.value) ?? null);
      released();
    },
    reply(cmd, value) {
      replies[cmd] = value;
      delete failures[cmd];
    },
    fail(cmd, text) {
      failures[cmd] = text;
    },
    hold: (cmd) => hold.add(cmd),
    unhold: (cmd) => hold.delete(cmd),
    // A drag of files over the window and, unless `drop` is false, their drop.
    drag(paths, drop = true) {
      emit('drag-enter', { paths, position: { x: 400, y: 300 } });
      emit('drag-over', { position: { x: 410, y: 310 } });
      if (drop) emit('drag-drop', { paths, position: { x: 410, y: 310 } });
      else emit('drag-leave', {});
    },
  };
}

// A new page of `context` on `url` with the scripted shell in place.
export async function openWithShell(context, url, script = {}) {
  const page = await context.newPage();
  const problems = collectProblems(page);
  await page.addInitScript(installShell, { defaults: shellDefaults, script });
  await page.goto(url);
  return { page, problems };
}

export const shell = {
  commands: (page) => page.evaluate(() => window.__shell.commands()),
  argsOf: (page, cmd) => page.evaluate((c) => window.__shell.argsOf(c), cmd),
  emit: (page, event, payload) => page.evaluate(([e, p]) => window.__shell.emit(e, p), [event, payload]),
  release: (page, cmd, outcome) => page.evaluate(([c, o]) => window.__shell.release(c, o), [cmd, outcome]),
  releaseNewest: (page, cmd, outcome) => page.evaluate(([c, o]) => window.__shell.releaseNewest(c, o), [cmd, outcome]),
  heldCount: (page, cmd) => page.evaluate((c) => window.__shell.heldCount(c), cmd),
  reply: (page, cmd, value) => page.evaluate(([c, v]) => window.__shell.reply(c, v), [cmd, value]),
  fail: (page, cmd, text) => page.evaluate(([c, t]) => window.__shell.fail(c, t), [cmd, text]),
  drag: (page, paths, drop = true) => page.evaluate(([p, d]) => window.__shell.drag(p, d), [paths, drop]),
  // The page at rest: every answer it was given (calls the test holds are left
  // out until released) has been handled and what followed has been drawn, twice
  // in a row with no new call. A check that the page does nothing more goes after
  // this, not after a pause.
  settle: async (page) => {
    for (let quiet = 0; quiet < 2; ) {
      const before = await page.evaluate(() => window.__shell.calls.length);
      await page.waitForFunction(() => window.__shell.unanswered() === 0);
      await guarded(
        'two drawn frames',
        page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))),
      );
      const after = await page.evaluate(() => window.__shell.calls.length);
      quiet = after === before && (await page.evaluate(() => window.__shell.unanswered())) === 0 ? quiet + 1 : 0;
    }
  },
  // Waits until `cmd` has been sent `count` times.
  waitFor: (page, cmd, count = 1) =>
    page.waitForFunction(([c, n]) => window.__shell.commands().filter((x) => x === c).length >= n, [cmd, count]),
};
