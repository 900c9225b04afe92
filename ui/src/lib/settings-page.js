// What the Settings page derives from the settings, the accounts and the releases.
import { signInLabel } from './api/task-note.js';
import { memoryGb } from './instance.js';

export { memoryGb };

export const themeTiles = Object.freeze([
  { id: 'system', label: 'Same as system' },
  { id: 'dark', label: 'Dark' },
  { id: 'oled', label: 'OLED' },
  { id: 'light', label: 'Light' },
]);

export { signInLabel };

export function signInButtonText(signingIn, accountCount) {
  if (signingIn) return 'Finish signing in in your browser';
  return accountCount > 0 ? 'Add another Microsoft account' : 'Sign in with Microsoft';
}

export const isCurrentRelease = (tag, running) => String(tag ?? '').replace(/^v/, '') === String(running ?? '');

export const channelOf = (settings) => settings?.update_channel || 'stable';
