import { commandTable } from './commands.js';
import { invokeCommand } from './transport.js';

const defaults = { null: null, 0: 0 };

function parseParam(text) {
  const [head, fallback] = text.split('=').map((part) => part.trim());
  const [key, flag] = head.split(/\s+/);
  return { key, trim: flag === 'trim', hasDefault: fallback !== undefined, fallback: defaults[fallback] };
}

function buildArgs(params, values) {
  const args = {};
  params.forEach((param, i) => {
    let value = values[i];
    if (value === undefined && param.hasDefault) value = param.fallback;
    if (value === undefined) return;
    args[param.key] = param.trim && typeof value === 'string' ? value.trim() : value;
  });
  return args;
}

function makeMethod(command, paramList) {
  const params = paramList ? paramList.split(',').map(parseParam) : [];
  if (params.length === 0) return () => invokeCommand(command);
  return (...values) => invokeCommand(command, buildArgs(params, values));
}

// One method per back-end command; each returns the command's promise untouched.
export const api = Object.freeze(
  Object.fromEntries(commandTable.map(([method, command, paramList]) => [method, makeMethod(command, paramList)])),
);
