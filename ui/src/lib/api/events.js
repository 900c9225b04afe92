import contract from '../../../../app/commands.json';
import { listen } from './transport.js';

// The events the page hears without asking, from the back end and (drag-*) the shell,
// as the contract (app/commands.json) lists them; the back end's own list is held to it.
export const eventNames = Object.freeze(contract.events.map((event) => event.name));

// Subscribes for the rest of the run; there is no unsubscribing. The promise resolves
// once the subscription is in place, so a caller can subscribe before it asks anything.
// A name the contract does not list is a mistake: nothing would ever arrive.
export async function onEvent(name, handler) {
  if (!eventNames.includes(name)) throw new Error(`no event ${name} in the contract`);
  await listen(name, handler);
}
