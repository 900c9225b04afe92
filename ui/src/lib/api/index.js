export { api } from './api.js';
export { commandTable, taskCommands } from './commands.js';
export { inShell } from './bridge.js';
export { invokeCommand, assetUrl, takeStartReply } from './transport.js';
export { pickFiles, pickFolder, pickSavePath } from './pickers.js';
export { shell, shellCommandNames } from './shell.js';
export { onEvent, eventNames } from './events.js';
export { TaskList, dismissDelayMs } from './tasks.svelte.js';
export { taskNote } from './task-note.js';
