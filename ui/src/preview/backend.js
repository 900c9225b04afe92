import { startSampleLaunch } from './launch.js';
import { createPreviewState, extraDelayMs, previewReplies } from './replies.js';

export const replyDelayMs = 60;

// The back end the page talks to when the shell is absent: made-up replies of the real
// shapes, a little changeable state, and a made-up game start. It never fails a
// command and never ends a task.
export function createPreviewBackend() {
  const handlers = new Map();
  const state = createPreviewState();

  const emit = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler(payload);
  };
  const replies = previewReplies(state, (id) => startSampleLaunch(state, emit, id));

  return {
    on(event, handler) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
    },

    emit,

    invoke(command, args = {}) {
      // The command takes effect when it arrives; only its answer waits.
      const reply = Object.hasOwn(replies, command) ? replies[command](args ?? {}) : null;
      const delay = replyDelayMs + (extraDelayMs[command] ?? 0);
      return new Promise((resolve) => setTimeout(() => resolve(reply), delay));
    },
  };
}

export const previewBackend = createPreviewBackend();
