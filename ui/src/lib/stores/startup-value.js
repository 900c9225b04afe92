// While the back end is being built, some commands are still missing; the dispatcher
// rejects them with this text.
const missingCommand = /^Command \S+ not found/;

// The value of one settled start-up request, with the failure text worth showing.
export function startupValue(settled, fallback) {
  if (settled.status === 'fulfilled') return { value: settled.value ?? fallback, error: null };
  const text = String(settled.reason);
  return { value: fallback, error: missingCommand.test(text) ? null : text };
}
