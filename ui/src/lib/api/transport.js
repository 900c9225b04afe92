import { bridge, inShell } from './bridge.js';

// Chosen once: the page never switches between the shell and the preview mid-run,
// and a failed shell call is never retried against the preview. The preview lives
// in its own chunk, so the shell never loads its sample data.
let preview = null;
function previewBackend() {
  preview ??= import('../../preview/backend.js').then((m) => m.previewBackend);
  return preview;
}

export function invokeCommand(name, args) {
  if (inShell) return args === undefined ? bridge.invoke(name) : bridge.invoke(name, args);
  return previewBackend().then((backend) => backend.invoke(name, args ?? {}));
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
