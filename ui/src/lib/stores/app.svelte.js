import { SvelteMap } from 'svelte/reactivity';
import { api } from '../api/api.js';
import { onEvent } from '../api/events.js';
import { TaskList } from '../api/tasks.svelte.js';
import { takeStartReply } from '../api/transport.js';
import { sourceKind } from '../import-export.js';
import { termsVersion } from '../legal/versions.js';
import { applyThemeSetting, onDesktopSchemeChange } from '../theme/theme.js';
import defaultSettings from './default-settings.json';
import { cutText, isModFile, isPackFile, modFileRefusal } from './paths.js';
import { GameRun, runLogLimit } from './run.svelte.js';
import { startupValue } from './startup-value.js';

export { runLogLimit };
export const updateCheckDelayMs = 4000;
export const defaultMinecraft = '1.21.11';
export const settingsNotLoaded = 'The settings have not loaded yet, so nothing was saved.';

// In force until get_settings answers: the back end's own defaults, written from
// its settings table.
export const initialSettings = Object.freeze(structuredClone(defaultSettings));

const quiet = () => {};

// The state the frame and every screen share, the start-up sequence, and the shared
// operations: navigation, reloading, Play and Stop, bringing in a file, the theme.
export class AppStore {
  /** @type {{ name: string, id?: string, tab?: string, target?: any }} */
  page = $state({ name: 'library' });
  // Replaced whole by each listing and never edited in place, so not deeply observed.
  instances = $state.raw([]);
  loaded = $state(false);
  // Instance id → GameRun, in the order runs were added (an object would list
  // digit-only ids such as "2024" first).
  runs = new SvelteMap();
  settings = $state.raw(structuredClone(initialSettings));
  settingsLoaded = $state(false);
  crash = $state.raw(null);
  update = $state.raw(null);
  accountsOpen = $state(false);
  accounts = $state.raw([]);
  info = $state.raw(null);
  newInstanceOpen = $state(false);
  importOpen = $state(false);
  importSource = $state.raw(null);
  contentVersion = $state(0);
  skinsVersion = $state(0);
  modIssues = $state.raw(null);
  // The text of a failed start-up request, for the frame's error line.
  startupError = $state(null);
  // The terms gate is open from the first loaded settings until the current terms are
  // accepted; it holds the launcher, so no shortcut or dropped file acts meanwhile.
  termsOpen = $derived(this.settingsLoaded && this.settings.accepted_terms !== termsVersion);

  // Instance ids whose Play press is being handled; no view reads it.
  pressed = new Set();
  #byId = $derived(new Map(this.instances.map((card) => [card.id, card])));
  #settingsWrites = Promise.resolve();
  #settingsChanges = 0;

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
  // The shell carries the replies start-up needs in with the page (takeStartReply);
  // with the three below at hand the stores are filled before this returns its
  // promise, so the frame mounts once, with them. Whatever was not carried is asked:
  // the shell takes messages in the order they were posted and registers a listener
  // as it reads it, so the requests go out at once behind the subscriptions rather
  // than a round trip later. The instance list is asked with them, so the frame's
  // first paint can show it, and is listed only once the three succeeded.
  // Resolves true once start-up has loaded its data, false when it stopped at a
  // failed request (then nothing is listed and app_ready must not be sent).
  async init() {
    const subscribed = this.subscribe();
    const ask = (name, call) => takeStartReply(name) ?? { asked: call() };
    const first = [
      ask('app_info', api.appInfo),
      ask('get_settings', api.getSettings),
      ask('list_accounts', api.listAccounts),
    ];
    const listing = ask('list_instances', api.listInstances);
    // Left unread when start-up stops: its failure is nobody's to report.
    listing.asked?.catch(() => {});
    let settled;
    if (first.every((reply) => !reply.asked)) {
      settled = first.map(({ value }) => ({ status: 'fulfilled', value }));
    } else {
      await subscribed;
      settled = await Promise.allSettled(first.map((reply) => reply.asked ?? reply.value));
    }
    const replies = [startupValue(settled[0], null), startupValue(settled[1], null), startupValue(settled[2], [])];
    const failed = replies.find((reply) => reply.error !== null);
    if (failed) {
      this.startupError = failed.error;
      return false;
    }

    this.info = replies[0].value;
    if (replies[1].value && typeof replies[1].value === 'object') this.settings = replies[1].value;
    this.settingsLoaded = true;
    // Follows the desktop from here on: the first theme change can come from the window.
    onDesktopSchemeChange(() => this.applyTheme());
    this.applyTheme();
    this.accounts = Array.isArray(replies[2].value) ? replies[2].value : [];

    if (listing.asked) await this.refresh(listing.asked);
    else this.#list(listing.value);
    // The shell registers each listener as it reads its message, and app_ready is
    // posted after them, so start-up does not wait for their replies: a round trip
    // through a shell busy drawing the first frames.
    subscribed.catch((failure) => console.error('an event subscription failed:', failure));

    setTimeout(() => this.checkForUpdate(), updateCheckDelayMs);
    return true;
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

  // `asked`: a list_instances already sent, else one is sent now.
  async refresh(asked = api.listInstances()) {
    try {
      const list = await asked;
      if (Array.isArray(list)) this.instances = list;
    } catch {
      // The previous list stays.
    } finally {
      this.loaded = true;
    }
  }

  #list(list) {
    if (Array.isArray(list)) this.instances = list;
    this.loaded = true;
  }

  async refreshAccounts() {
    try {
      const list = await api.listAccounts();
      if (Array.isArray(list)) this.accounts = list;
    } catch {
      // The previous accounts stay.
    }
    // Signed in now: a Play that failed for want of an account is mended.
    if (this.activeAccount) {
      for (const [id, run] of this.runs) if (run.wantedSignIn) this.mended(id);
    }
  }

  get activeAccount() {
    return this.accounts.find((account) => account.active);
  }

  instance(id) {
    return this.#byId.get(id);
  }

  go(page) {
    const previous = this.page.name;
    this.page = page;
    if (page.name === 'instance' || page.name === 'browse') api.instantCool().catch(quiet);
    else if (page.name === 'library' && previous !== 'library') api.instantWarm().catch(quiet);
  }

  applyTheme() {
    return applyThemeSetting(this.settings.theme);
  }

  // The one way to change settings: a copy with `changes` replaces them, the theme
  // follows, and the whole object goes to the back end. Writes are sent one after
  // another, so an older copy never lands after a newer one. Before get_settings has
  // answered the defaults would overwrite what is stored, so nothing is written then.
  saveSettings(changes) {
    if (!this.settingsLoaded) return Promise.reject(new Error(settingsNotLoaded));
    const previous = this.settings;
    const next = { ...previous, ...changes };
    this.#settingsChanges += 1;
    this.settings = next;
    if (next.theme !== previous.theme) this.applyTheme();
    const write = this.#settingsWrites.then(() => api.setSettings(next));
    this.#settingsWrites = write.catch(quiet);
    return write;
  }

  // Reads the stored settings back once every write sent before has landed. A change
  // made while the read was on its way is newer than the reply, so it stays shown.
  async reloadSettings() {
    const changes = this.#settingsChanges;
    const read = this.#settingsWrites.then(() => api.getSettings());
    this.#settingsWrites = read.catch(quiet);
    const reply = await read;
    if (reply && typeof reply === 'object' && changes === this.#settingsChanges) {
      const previous = this.settings;
      this.settings = reply;
      if (reply.theme !== previous.theme) this.applyTheme();
    }
    return reply;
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

  isBusy(id) {
    return this.runs.get(id)?.busy === true;
  }

  // Only with the launcher's client mod on a version it ships for does the game
  // report the marks after "spawned".
  hasMarks(id) {
    const card = this.instance(id);
    return card?.client_available === true && card?.corvanel_client === true;
  }

  // A fresh run under the id, shown as starting at once.
  startRun(id) {
    const run = new GameRun();
    this.runs.set(id, run);
    return run;
  }

  async play(id, skipCheck = false) {
    if (this.pressed.has(id) || this.isBusy(id)) return;
    this.pressed.add(id);
    try {
      if (!skipCheck) {
        let problems = [];
        try {
          const reply = await api.checkMods(id);
          if (Array.isArray(reply)) problems = reply;
        } catch {
          // A failed check lets the game start.
        }
        if (problems.length > 0) {
          this.modIssues = { id, problems };
          return;
        }
      }
      const run = this.startRun(id);
      run.wantedSignIn = !this.activeAccount;
      try {
        await api.launch(id);
      } catch (error) {
        // The run may have been reported "exited" already; this later failure stands,
        // kept whole so the status bar words it and offers its way out.
        this.runs.get(id)?.fail(error);
      }
    } finally {
      this.pressed.delete(id);
    }
  }

  stop(id) {
    return api.stop(id).catch(quiet);
  }

  // The way out of a failure that named no way itself: a failure the page started
  // but could not hand to a task leaves a failed card of its own.
  #failedCard(label, error) {
    this.taskList.finish({
      id: 'page-' + label + '-' + this.taskList.tasks.length, label, ok: false,
      error: error?.message ?? String(error), kind: error?.kind, said: error?.said, wait_s: error?.wait_s,
    });
  }

  // Starts the Microsoft sign-in (its task card shows the wait for the browser).
  async signIn() {
    try {
      return await api.addAccount();
    } catch (error) {
      this.#failedCard('Signing in with Microsoft', error);
      return null;
    }
  }

  // Repairs the instance's game files; once that ends well, the failed run it was
  // about leaves the status bar.
  async repair(id) {
    let task;
    try {
      task = await api.repairInstance(id);
    } catch (error) {
      this.#failedCard('Repairing', error);
      return null;
    }
    const end = await this.waitTask(task);
    if (end.ok) this.mended(id);
    return end;
  }

  // The failure a run ended with is mended: the status bar lets it go.
  mended(id) {
    const run = this.runs.get(id);
    if (run && !run.busy) run.error = null;
  }

  // Brings in a dropped or picked file or folder. A Modrinth pack becomes an instance
  // at once; anything else opens the Import dialog on what the back end found.
  // Rejects with the text to show.
  async importPath(path, fallbackMinecraft = defaultMinecraft) {
    if (isModFile(path)) throw new Error(modFileRefusal);
    const source = isPackFile(path) ? await api.inspectFile(path) : await api.inspectImport(path);
    if (sourceKind(source) === 'modrinth_pack') {
      const name = cutText(source.name, 48) || 'Modpack';
      await api.createInstance({ name, minecraft: source.minecraft || fallbackMinecraft, preset: 'mrpack', path });
      await this.refresh();
      return;
    }
    this.importSource = source;
    this.importOpen = true;
  }

  onGameState({ id, state, code, error, crash, kind, said, wait_s }) {
    let run = this.runs.get(id);
    if (!run) {
      run = new GameRun(state);
      this.runs.set(id, run);
    }
    run.state = state;
    run.code = code ?? null;
    if (error) run.failFromEvent({ error, kind, said, wait_s });
    if (state === 'starting') {
      run.marks = {};
      run.error = null;
      run.dismissed = false;
    }
    if (state === 'exited') {
      if (crash) this.crash = { id, diagnosis: crash };
      this.refresh();
    }
  }

  onGameMark({ id, name, ms }) {
    this.runs.get(id)?.setMark(name, ms);
  }

  onGameLog({ id, lines }) {
    const run = this.runs.get(id);
    if (run && Array.isArray(lines)) run.appendLog(lines);
  }
}

export const appStore = new AppStore();
