// A stand-in for the shell's window.__CORVANEL__: records every call in order and
// answers commands from a table (a function, a value, or an Error to reject with).
// Like the shell's channel it takes only what can be cloned, so a call that hands it
// a Proxy (Svelte state) fails here instead of hanging in the window; and like the
// shell it rejects with an Error that reads as the failure text and carries a kind.
// `carried` (command → reply) are the replies the shell brought in with the page,
// each handed out once by takeStartReply; without it the bridge carries none, as
// after a reload.
export function installFakeBridge(answers = {}, carried = null) {
  const calls = [];
  const handlers = new Map();
  const startReplies = new Map(Object.entries(carried ?? {}));
  const bridge = {
    calls,
    taken: [],
    takeStartReply(cmd) {
      if (!startReplies.has(cmd)) return null;
      const value = structuredClone(startReplies.get(cmd));
      startReplies.delete(cmd);
      bridge.taken.push(cmd);
      return { value };
    },
    invoke(cmd, args) {
      const received = args === undefined ? undefined : structuredClone(args);
      calls.push(received === undefined ? { cmd } : { cmd, args: received });
      const answer = typeof answers[cmd] === 'function' ? answers[cmd](received) : answers[cmd];
      if (answer instanceof Error) return Promise.reject(commandFailure(answer.message, answer.kind));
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

// A rejection as the shell makes it.
export function commandFailure(message, kind = 'other') {
  const failure = new Error(message);
  failure.kind = kind;
  failure.toString = () => message;
  return failure;
}

// The shell's answer to a command the back end does not have.
export function unknownCommand(name) {
  return commandFailure(`Command ${name} not found`, 'unknown_command');
}
