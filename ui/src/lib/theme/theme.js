import { inShell } from '../api/bridge.js';
import { invokeCommand } from '../api/transport.js';

const windowColours = { oled: '#000000', dark: '#17181d', light: '#f5f3ee' };

// What a theme setting ("system", "dark", "oled", "light") means for the page and the
// window, given whether the desktop prefers dark.
export function resolveTheme(setting, desktopPrefersDark) {
  const dark = setting === 'oled' || setting === 'dark' || (setting === 'system' && desktopPrefersDark);
  const page = setting === 'oled' ? 'oled' : dark ? 'dark' : 'light';
  return {
    page,
    // null lets the window follow the desktop's own theme.
    windowTheme: setting === 'system' ? null : dark ? 'dark' : 'light',
    background: windowColours[page],
  };
}

export function desktopPrefersDark() {
  return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? true;
}

export function onDesktopSchemeChange(callback) {
  globalThis.matchMedia?.('(prefers-color-scheme: dark)').addEventListener('change', callback);
}

export function applyThemeSetting(setting) {
  const theme = resolveTheme(setting, desktopPrefersDark());
  document.documentElement.dataset.theme = theme.page;
  if (!inShell) return;
  // The window's own colours are a nicety; a refusal changes nothing on the page.
  invokeCommand('plugin:window|set_theme', { theme: theme.windowTheme }).catch(() => {});
  invokeCommand('plugin:window|set_background_color', { color: theme.background }).catch(() => {});
}
