import { bridge, inShell } from '../api/bridge.js';
import { shell } from '../api/shell.js';

const windowColours = { oled: '#000000', dark: '#17181d', light: '#f5f3ee' };
const darkQuery = '(prefers-color-scheme: dark)';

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
  return globalThis.matchMedia?.(darkQuery).matches ?? true;
}

const quietly = (promise) => promise.then(
  () => {},
  () => {},
);

// What the window shows now. The shell opens it in the stored theme and says so
// ({page, theme, background}, theme null while it follows the desktop); without that
// it opens with the dark hint and background. Asking again for what it already has is
// not free (GTK restyles and redraws the whole window, tens of milliseconds at
// start-up), so only changes are sent.
const opened = bridge?.startTheme ?? null;

// Inside the shell the page's colour-scheme query reports the window's theme hint,
// not the desktop: while the window is told "dark" (at start without the shell's
// word, or an explicit theme) the query says dark whatever the desktop prefers. So
// the query is read as the desktop's preference only while the window follows the
// desktop. In a plain browser the query is the desktop's preference at all times.
let followingDesktop = !inShell || opened?.theme === null;
let generation = 0;

const windowState = opened
  ? { theme: opened.theme, background: opened.background }
  : { theme: 'dark', background: windowColours.dark };

function setWindow(key, ask, value) {
  if (windowState[key] === value) return Promise.resolve();
  windowState[key] = value;
  return quietly(ask(value));
}

const setWindowTheme = (theme) => setWindow('theme', shell.setWindowTheme, theme);
const setWindowBackground = (color) => setWindow('background', shell.setWindowBackground, color);

// Calls `callback` when the desktop's preference changes, for as long as the page can
// see it. Changes caused by the window's own hint are not the desktop's.
export function onDesktopSchemeChange(callback) {
  globalThis.matchMedia?.(darkQuery).addEventListener('change', () => {
    if (followingDesktop) callback();
  });
}

function setPageTheme(page) {
  document.documentElement.dataset.theme = page;
}

// The first frame is drawn in the theme the window opened in, before the settings
// have answered, so it is not laid out and painted a second time.
if (opened && globalThis.document) setPageTheme(opened.page);

// Applies a theme setting to the page and, in the shell, to the window. Resolves once
// the page shows it. A later call wins over one still waiting for the window.
export async function applyThemeSetting(setting) {
  const mine = ++generation;
  if (!inShell) {
    setPageTheme(resolveTheme(setting, desktopPrefersDark()).page);
    return;
  }
  // The window's own colours are a nicety; a refusal changes nothing on the page.
  if (setting === 'system') {
    await setWindowTheme(null);
    if (mine !== generation) return;
    followingDesktop = true;
    const theme = resolveTheme('system', desktopPrefersDark());
    setPageTheme(theme.page);
    await setWindowBackground(theme.background);
    return;
  }
  followingDesktop = false;
  const theme = resolveTheme(setting, false);
  setPageTheme(theme.page);
  await Promise.all([setWindowTheme(theme.windowTheme), setWindowBackground(theme.background)]);
}
