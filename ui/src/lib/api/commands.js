import contract from '../../../../app/commands.json';

// Every back-end command as the interface calls it, read from the command contract
// (app/commands.json) that the back end's own tables are checked against: the
// command, its `api` method, its group, and its arguments in call order with the
// key each is sent under, its JSON type, and, where it has one, the `default` a
// left-out argument is sent as. Without a default a left-out argument's key stays
// out. `trim` marks text the back end expects without surrounding blanks.
export const commandTable = Object.freeze(contract.commands);

// The commands that answer at once with a task id and finish through the task events.
export const taskCommands = new Set(commandTable.filter((command) => command.group === 'task').map((c) => c.name));
