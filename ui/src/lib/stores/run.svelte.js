// One game run per instance started during this run of the interface, and what the
// frame reads from its start-up marks.

import { failureOf } from '../failure.js';

export const runLogLimit = 5000;

// The marks the frame shows as phases, in launch order, with their labels.
export const launchPhases = Object.freeze([
  Object.freeze({ mark: 'spawned', label: 'Java' }),
  Object.freeze({ mark: 'prelaunch', label: 'Fabric' }),
  Object.freeze({ mark: 'client_init', label: 'Minecraft' }),
  Object.freeze({ mark: 'load_done', label: 'Resources' }),
  Object.freeze({ mark: 'title_first_render', label: 'Title screen' }),
]);

// Every field is observed on its own. `marks` and `log` are replaced whole on each
// event, never edited in place: a 5000-line log as a deep proxy costs a proxy per
// line and a splice notifies every reader of every index.
export class GameRun {
  state = $state('starting');
  marks = $state.raw({});
  error = $state(null);
  // Play was pressed with no account signed in: signing in mends its failure.
  wantedSignIn = false;
  code = $state(null);
  log = $state.raw([]);
  dismissed = $state(false);

  constructor(state = 'starting') {
    this.state = state;
  }

  get busy() {
    return this.state !== 'exited';
  }

  setMark(name, ms) {
    this.marks = { ...this.marks, [name]: ms };
  }

  // The new lines after the old, keeping the newest `runLogLimit`.
  appendLog(lines) {
    const old = this.log;
    const over = old.length + lines.length - runLogLimit;
    if (over <= 0) this.log = old.concat(lines);
    else if (lines.length >= runLogLimit) this.log = lines.slice(lines.length - runLogLimit);
    else this.log = old.slice(over).concat(lines);
  }

  // A failed launch: whichever report comes later stands (a text, or the rejection
  // with its kind).
  fail(failure) {
    this.state = 'exited';
    this.error = failure;
  }

  // "game-state" said the launch failed, with the failure's kind where it carries
  // one. Without a kind it keeps a rejection of the same text that came first, and
  // with it the kind the rejection had.
  failFromEvent({ error, kind, said, wait_s }) {
    if (kind) this.error = { error, kind, said, wait_s };
    else if (failureOf(this.error).text !== error) this.error = error;
  }

  // The run failed because installed game files are missing or changed: Repair
  // stands where Play was.
  get filesDamaged() {
    return !this.busy && failureOf(this.error).kind === 'game_files_damaged';
  }
}

const has = (marks, name) => marks != null && marks[name] != null;

// The crystal picture's stage: "load_done" does not move it.
export function markStage(marks) {
  if (has(marks, 'title_first_render')) return 4;
  if (has(marks, 'client_init')) return 3;
  if (has(marks, 'prelaunch')) return 2;
  if (has(marks, 'spawned')) return 1;
  return 0;
}

// A saved launch's [name, ms] pairs as a map of marks.
export function marksFromPairs(pairs) {
  const marks = {};
  if (!Array.isArray(pairs)) return marks;
  for (const pair of pairs) {
    if (Array.isArray(pair) && typeof pair[0] === 'string') marks[pair[0]] = pair[1];
  }
  return marks;
}

// The one-line status of a game that has not exited. Without the client mod the game
// reports nothing after "spawned", so it is just running from there.
export function runStatusText(marks, hasMarks) {
  if (has(marks, 'title_first_render')) return 'On the title screen';
  if (!hasMarks && has(marks, 'spawned')) return 'Running';
  if (has(marks, 'load_done')) return 'Opening the title screen';
  if (has(marks, 'client_init')) return 'Loading resources';
  if (has(marks, 'prelaunch')) return 'Starting Minecraft';
  if (has(marks, 'spawned')) return 'Loading Fabric and mods';
  return 'Checking files';
}
