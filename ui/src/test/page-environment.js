// Unit tests load Svelte modules as the page does (the client build): a $state object
// is the same Proxy there as in the window, so a fake bridge sees what the shell sees.
export default {
  name: 'page',
  viteEnvironment: 'client',
  setup() {
    return { teardown() {} };
  },
};
