import { commandTable } from './commands.js';
import { taskRetries } from './tasks.svelte.js';
import { invokeCommand } from './transport.js';

// The arguments object of a call: each value under its key, in contract order.
export function buildArgs(params, values) {
  const args = {};
  params.forEach((param, i) => {
    let value = values[i];
    if (value === undefined && Object.hasOwn(param, 'default')) value = param.default;
    if (value === undefined) return;
    args[param.key] = param.trim && typeof value === 'string' ? value.trim() : value;
  });
  return args;
}

function makeMethod({ name, group, args: params }) {
  const call = params.length === 0 ? () => invokeCommand(name) : (...values) => invokeCommand(name, buildArgs(params, values));
  if (group !== 'task') return call;
  // A task can be asked again with the same input: its id keeps the way to.
  const method = (...values) => {
    const asked = call(...values);
    asked.then(
      (id) => {
        if (typeof id === 'string') taskRetries.set(id, () => method(...values));
      },
      () => {},
    );
    return asked;
  };
  return method;
}

// One method per back-end command; each returns the command's promise untouched.
export const api = Object.freeze(Object.fromEntries(commandTable.map((command) => [command.method, makeMethod(command)])));
