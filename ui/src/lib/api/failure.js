// A failed command rejects with an Error whose message, and string form, is the text
// the player sees, and whose `kind` says what failed: "unknown_command" for a command
// the back end does not have, "other" for most failures.
export function isUnknownCommand(reason) {
  return reason?.kind === 'unknown_command';
}
