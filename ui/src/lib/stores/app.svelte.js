import { api } from '../api/api.js';
import { onEvent } from '../api/events.js';
import { TaskList } from '../api/tasks.svelte.js';
import { applyThemeSetting, onDesktopSchemeChange } from '../theme/theme.js';
import defaultSettings from './default-settings.json';
import { startupValue } from './startup-value.js';

export const updateCheckDelayMs = 4000;
export const runLogLimit = 5000;

// In force until get_settings answers: the back end's own defaults, written from
// its settings table.
export const initialSettings = Object.freeze(structuredClone(defaultSettings));

function freshRun(state = 'starting') {
  return { state, marks: {}, error: null, code: null, log: [], dismissed: false };
}

// The state the frame and every screen share, and the start-up sequence.
export class AppStore {
  page = $state({ name: 'library' });
  instances = $state([]);
  loaded = $state(false);
  runs = $state({});
  settings = $state(structuredClone(initialSettings));
  settingsLoaded = $state(false);
  accounts = $state([]);
  info = $state(null);
  update = $state(null);
  contentVersion = $state(0);
  skinsVersion = $state(0);
  crash = $state(null);
  // The start-up failure that is not just a command the back end lacks, for the error line.
  startupError = $state(null);

  taskList = new TaskList({
    onTaskDone: () => {
      this.contentVersion += 1;
      this.refresh();
      this.refreshAccounts();
    },
  });

  get tasks() {
    return this.taskList.tasks;
  }

  waitTask(id) {
    return this.taskList.waitTask(id);
  }

  dismissTask(id) {
    this.taskList.dismissTask(id);
  }

  // Subscribes first, so nothing the back end sends in reply to start-up is missed.
  async init() {
    await this.subscribe();

    const [info, settings, accounts] = await Promise.allSettled([
      api.appInfo(),
      api.getSettings(),
      api.listAccounts(),
    ]);
    this.info = this.take(info, null);
    const loadedSettings = this.take(settings, null);
    if (loadedSettings && typeof loadedSettings === 'object') {
      this.settings = loadedSettings;
      this.settingsLoaded = true;
    }
    this.applyTheme();
    this.accounts = this.take(accounts, []) ?? [];

    await this.refresh();

    onDesktopSchemeChange(() => this.applyTheme());
    setTimeout(() => this.checkForUpdate(), updateCheckDelayMs);
  }

  subscribe() {
    const taskList = this.taskList;
    return Promise.all([
      onEvent('task-progress', (p) => taskList.progress(p)),
      onEvent('task-done', (p) => taskList.finish(p)),
      onEvent('game-state', (p) => this.onGameState(p)),
      onEvent('accounts-changed', () => this.refreshAccounts()),
      onEvent('skins-changed', () => (this.skinsVersion += 1)),
      onEvent('theme-changed', (theme) => {
        this.settings = { ...this.settings, theme };
        this.applyTheme();
      }),
      onEvent('open-accounts', () => {
        this.go({ name: 'settings' });
        this.refreshAccounts();
      }),
      onEvent('fps-result', () => (this.contentVersion += 1)),
      onEvent('game-mark', (p) => this.onGameMark(p)),
      onEvent('game-log', (p) => this.onGameLog(p)),
    ]);
  }

  // A start-up reply, or the fallback when the command failed. A command the back
  // end does not have yet counts as empty data; any other failure is shown.
  take(settled, fallback) {
    const { value, error } = startupValue(settled, fallback);
    if (error !== null) this.startupError ??= error;
    return value;
  }

  async refresh() {
    try {
      const list = await api.listInstances();
      if (Array.isArray(list)) this.instances = list;
    } catch {
      // The previous list stays.
    } finally {
      this.loaded = true;
    }
  }

  async refreshAccounts() {
    try {
      const list = await api.listAccounts();
      if (Array.isArray(list)) this.accounts = list;
    } catch {
      // The previous accounts stay.
    }
  }

  get activeAccount() {
    return this.accounts.find((account) => account.active);
  }

  go(page) {
    const previous = this.page.name;
    this.page = page;
    const quiet = () => {};
    if (page.name === 'instance' || page.name === 'browse') api.instantCool().catch(quiet);
    else if (page.name === 'library' && previous !== 'library') api.instantWarm().catch(quiet);
  }

  applyTheme() {
    applyThemeSetting(this.settings.theme);
  }

  async checkForUpdate() {
    if (!this.settings.check_updates) return;
    try {
      const reply = await api.checkUpdate();
      if (reply?.version != null) this.update = reply;
    } catch {
      // An unreachable update server is not worth a message.
    }
  }

  onGameState({ id, state, code, error, crash }) {
    const run = this.runs[id] ?? freshRun(state);
    run.state = state;
    run.code = code ?? null;
    if (error) run.error = error;
    if (state === 'starting') {
      run.marks = {};
      run.error = null;
      run.dismissed = false;
    }
    this.runs[id] = run;
    if (state === 'exited') {
      if (crash) this.crash = { id, diagnosis: crash };
      this.refresh();
    }
  }

  onGameMark({ id, name, ms }) {
    const run = this.runs[id];
    if (run) run.marks[name] = ms;
  }

  onGameLog({ id, lines }) {
    const run = this.runs[id];
    if (!run || !Array.isArray(lines)) return;
    run.log.push(...lines);
    if (run.log.length > runLogLimit) run.log.splice(0, run.log.length - runLogLimit);
  }
}

export const appStore = new AppStore();
