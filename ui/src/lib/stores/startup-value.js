import { isUnknownCommand } from '../api/failure.js';

// The value of one settled start-up request, with the failure text worth showing. A
// command the back end does not have yet counts as empty data, not as a failure.
export function startupValue(settled, fallback) {
  if (settled.status === 'fulfilled') return { value: settled.value ?? fallback, error: null };
  return { value: fallback, error: isUnknownCommand(settled.reason) ? null : String(settled.reason) };
}
