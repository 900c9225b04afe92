// The value of one settled start-up request: { value } or { error } with the text to
// show.
export function startupValue(settled, fallback) {
  if (settled.status === 'fulfilled') return { value: settled.value ?? fallback, error: null };
  const reason = settled.reason;
  return { value: fallback, error: reason instanceof Error ? reason.message : String(reason) };
}
