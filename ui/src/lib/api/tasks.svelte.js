import { SvelteMap } from 'svelte/reactivity';
import { taskNote } from './task-note.js';

export const dismissDelayMs = 4000;

// Task id → the call that asks the same work again with the same input, for the
// tasks this page started (the api records each as its id comes back).
export const taskRetries = new SvelteMap();

function freshRecord(id, label) {
  return { id, label, stage: '', done: 0, total: 0, bytes: 0, finished: false, ok: false, error: null, note: null };
}

// What "task-done" says of a failure, as the page words it (lib/failure.js).
function failureOfPayload({ error, kind, said, wait_s }) {
  return { error: error ?? '', kind: kind ?? 'other', said, wait_s };
}

// The background tasks the interface has heard of, kept from "task-progress" and
// "task-done". `onTaskDone` runs after every end, whatever the task was: the app
// reloads what any task may have changed.
export class TaskList {
  tasks = $state([]);
  // Plain maps, watched by no view: payloads of tasks nobody waited for yet, and the
  // pending waits.
  done = new Map();
  waiters = new Map();
  // Task id → what its "task-done" said of its failure (kind, wait, the service's
  // words), filled before the record shows the end.
  failures = new Map();

  /** @param {{ onTaskDone?: (payload: any) => void }} [options] */
  constructor({ onTaskDone = () => {} } = {}) {
    this.onTaskDone = onTaskDone;
  }

  find(id) {
    return this.tasks.find((task) => task.id === id);
  }

  progress(payload) {
    const task = this.find(payload.id);
    if (!task) {
      this.tasks.push({ ...freshRecord(payload.id, payload.label), ...counters(payload) });
      return;
    }
    // A progress event that arrives after the end only moves the counters.
    Object.assign(task, counters(payload));
  }

  finish(payload) {
    if (payload.ok === true) this.failures.delete(payload.id);
    else this.failures.set(payload.id, failureOfPayload(payload));
    if (!this.find(payload.id)) this.tasks.push(freshRecord(payload.id, payload.label));
    const task = this.find(payload.id);
    task.finished = true;

    const waiter = this.waiters.get(payload.id);
    if (waiter) {
      this.waiters.delete(payload.id);
      waiter(payload);
    } else {
      this.done.set(payload.id, payload);
    }

    task.ok = payload.ok === true;
    task.error = payload.error ?? null;
    task.note = taskNote(payload.result);

    this.onTaskDone(payload);

    // Work stopped on purpose leaves like a success: there is nothing to mend.
    const stopped = !task.ok && payload.kind === 'cancelled';
    if ((task.ok && task.note === null) || stopped) setTimeout(() => this.dismissTask(payload.id), dismissDelayMs);
  }

  // Never rejects: a failed task resolves too, with `ok` false. A task that ended
  // before the caller got here is not lost.
  waitTask(id) {
    const payload = this.done.get(id);
    if (payload) {
      this.done.delete(id);
      return Promise.resolve(payload);
    }
    return new Promise((resolve) => this.waiters.set(id, resolve));
  }

  dismissTask(id) {
    const at = this.tasks.findIndex((task) => task.id === id);
    if (at >= 0) this.tasks.splice(at, 1);
    taskRetries.delete(id);
    this.failures.delete(id);
  }

  failureOf(id) {
    return this.failures.get(id) ?? null;
  }

  canRetry(id) {
    return taskRetries.has(id);
  }

  // Asks a failed task's work again: its card gives way to the new task's. A call
  // that is refused at once leaves a failed card of its own.
  async retryTask(id) {
    const again = taskRetries.get(id);
    if (!again) return;
    const task = this.find(id);
    this.dismissTask(id);
    try {
      await again();
    } catch (error) {
      this.finish({ id: id + '-again', label: task?.label ?? 'Trying again', ok: false, error: error?.message ?? String(error),
        kind: error?.kind, said: error?.said, wait_s: error?.wait_s });
    }
  }
}

function counters({ stage, done, total, bytes }) {
  return { stage: stage ?? '', done: done ?? 0, total: total ?? 0, bytes: bytes ?? 0 };
}
