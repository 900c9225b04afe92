import { commandTable } from './commands.js';
import { invokeCommand } from './transport.js';

function buildArgs(params, values) {
  const args = {};
  params.forEach((param, i) => {
    let value = values[i];
    if (value === undefined && Object.hasOwn(param, 'default')) value = param.default;
    if (value === undefined) return;
    args[param.key] = param.trim && typeof value === 'string' ? value.trim() : value;
  });
  return args;
}

function makeMethod({ name, args: params }) {
  if (params.length === 0) return () => invokeCommand(name);
  return (...values) => invokeCommand(name, buildArgs(params, values));
}

// One method per back-end command; each returns the command's promise untouched.
export const api = Object.freeze(Object.fromEntries(commandTable.map((command) => [command.method, makeMethod(command)])));
