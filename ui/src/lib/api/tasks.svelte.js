import { taskNote } from './task-note.js';

export const dismissDelayMs = 4000;

function freshRecord(id, label) {
  return { id, label, stage: '', done: 0, total: 0, bytes: 0, finished: false, ok: false, error: null, note: null };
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

    if (task.ok && task.note === null) setTimeout(() => this.dismissTask(payload.id), dismissDelayMs);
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
  }
}

function counters({ stage, done, total, bytes }) {
  return { stage: stage ?? '', done: done ?? 0, total: total ?? 0, bytes: bytes ?? 0 };
}
