import contract from '../../../../app/commands.json';
import { buildArgs } from './api.js';
import { invokeCommand } from './transport.js';

// The shell's own commands (file dialogs, the window's theme, colour and close, event
// subscriptions, the app's name) as the contract's "shell" list gives them; the shell's
// dispatch table is held to the same list. The page calls them through `shell` and
// nowhere else, so a command the window does not answer cannot be named by mistake.
export const shellCommandTable = Object.freeze(contract.shell);

// Each shell method's command name, for code that must recognise a call (tests).
export const shellCommandNames = Object.freeze(
  Object.fromEntries(shellCommandTable.map((command) => [command.method, command.name])),
);

// One method per shell command, its arguments positional in contract order.
export const shell = Object.freeze(
  Object.fromEntries(
    shellCommandTable.map(({ name, method, args: params }) => [
      method,
      params.length === 0 ? () => invokeCommand(name) : (...values) => invokeCommand(name, buildArgs(params, values)),
    ]),
  ),
);
