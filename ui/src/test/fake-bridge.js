// A stand-in for the shell's window.__CORVANEL__: records every call in order and
// answers commands from a table (a function, a value, or an Error to reject with).
export function installFakeBridge(answers = {}) {
  const calls = [];
  const handlers = new Map();
  const bridge = {
    calls,
    invoke(cmd, args) {
      calls.push(args === undefined ? { cmd } : { cmd, args });
      const answer = typeof answers[cmd] === 'function' ? answers[cmd](args) : answers[cmd];
      if (answer instanceof Error) return Promise.reject(answer.message);
      return Promise.resolve(answer ?? null);
    },
    listen(event, handler) {
      calls.push({ listen: event });
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {});
    },
    assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
    deliver(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
  };
  globalThis.__CORVANEL__ = bridge;
  return bridge;
}

export function removeFakeBridge() {
  delete globalThis.__CORVANEL__;
}
