import { bridge, inShell } from './bridge.js';

// Chosen once: the page never switches between the shell and the preview mid-run,
// and a failed shell call is never retried against the preview. The preview lives
// in its own chunk, so the shell never loads its sample data.
let preview = null;
function previewBackend() {
  preview ??= import('../../preview/backend.js').then((m) => m.previewBackend);
  return preview;
}

// WebKit drops a message that holds a Proxy (every Svelte $state object) without an
// error, and the call would wait for ever; so the arguments go as a plain copy. The
// copy is the JSON the channel carries anyway: keys left undefined vanish.
function plainCopy(args) {
  return JSON.parse(JSON.stringify(args));
}

export function invokeCommand(name, args) {
  if (args === undefined) return inShell ? bridge.invoke(name) : previewBackend().then((b) => b.invoke(name, {}));
  let sent;
  try {
    sent = plainCopy(args);
  } catch (error) {
    return Promise.reject(error);
  }
  if (inShell) return bridge.invoke(name, sent);
  return previewBackend().then((backend) => backend.invoke(name, sent ?? {}));
}

// A reply the shell carried in with the page, as { value }, handed out once; null
// when it carried none for `name` (always outside the shell): then the page asks.
export function takeStartReply(name) {
  return bridge?.takeStartReply?.(name) ?? null;
}

// Resolves once the handler is registered, so a caller can subscribe before asking.
export function listen(event, handler) {
  if (inShell) return bridge.listen(event, handler);
  return previewBackend().then((backend) => backend.on(event, handler));
}

// The shell's address for a local file; the preview has no asset origin.
export function assetUrl(path) {
  return inShell ? bridge.assetUrl(path) : path;
}
