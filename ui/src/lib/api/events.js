import { listen } from './transport.js';

// The events the back end sends without being asked.
export const eventNames = Object.freeze([
  'task-progress',
  'task-done',
  'game-state',
  'game-mark',
  'game-log',
  'fps-result',
  'accounts-changed',
  'open-accounts',
  'skins-changed',
  'theme-changed',
  'music-control',
]);

// Subscribes for the rest of the run; there is no unsubscribing. The promise resolves
// once the subscription is in place, so a caller can subscribe before it asks anything.
export async function onEvent(name, handler) {
  await listen(name, handler);
}
