// Svelte state as the screens hold it: a Proxy over the value.
export function stateOf(value) {
  const state = $state(value);
  return state;
}
