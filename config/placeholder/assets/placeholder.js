// The stand-in page built into the shell when no interface build is present: it
// proves the bridge works by asking app_info, then reports app_ready.
const status = document.getElementById('status');

async function start() {
  const bridge = window.__CORVANEL__;
  if (!bridge) {
    status.textContent = 'Open this page in the Corvanel window.';
    return;
  }
  const info = await bridge.invoke('app_info');
  const { describe } = await import('./describe.js');
  status.textContent = describe(info);
  await bridge.invoke('app_ready');
}

start().catch((error) => {
  status.textContent = 'Start-up failed: ' + String(error);
});
