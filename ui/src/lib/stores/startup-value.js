import { isUnknownCommand } from '../api/failure.js';

// The value of one settled start-up request: { value } or { error } with the text to
// show. `missingIsEmpty` lets a command that the back end does not have yet count as
// the fallback; no other failure does.
export function startupValue(settled, fallback, missingIsEmpty = false) {
  if (settled.status === 'fulfilled') return { value: settled.value ?? fallback, error: null };
  if (missingIsEmpty && isUnknownCommand(settled.reason)) return { value: fallback, error: null };
  const reason = settled.reason;
  return { value: fallback, error: reason instanceof Error ? reason.message : String(reason) };
}
