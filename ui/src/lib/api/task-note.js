// The label of the sign-in task the back end starts for add_account.
export const signInLabel = 'Signing in with Microsoft';

// The remark a finished task leaves for the player: names with no build for the
// instance's version first, else the files that were not found on Modrinth.
export function taskNote(result) {
  const report = result?.report;
  const skipped = [...listOf(report?.skipped), ...listOf(result?.skipped)];
  if (skipped.length > 0) return 'No build for this version: ' + skipped.join(', ');

  const unmatched = listOf(report?.unmatched_files);
  if (unmatched.length === 0) return null;
  const shown = unmatched.slice(0, 4).join(', ');
  const more = unmatched.length - 4;
  return 'Not on Modrinth, left out: ' + shown + (more > 0 ? ' and ' + more + ' more' : '');
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}
