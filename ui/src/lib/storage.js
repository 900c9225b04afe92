// The storage cleaner's sums and texts.
import { formatSize, plural } from './format.js';

const groupsOf = (scan) => (Array.isArray(scan?.groups) ? scan.groups : []);

export const nonEmptyGroups = (scan) => groupsOf(scan).filter((group) => Number(group.bytes) > 0).map((group) => group.id);

export function selectedBytes(scan, selected) {
  return groupsOf(scan)
    .filter((group) => selected.includes(group.id))
    .reduce((sum, group) => sum + (Number(group.bytes) || 0), 0);
}

export function removeLabel(cleaning, bytes) {
  if (cleaning) return 'Removing…';
  return bytes > 0 ? 'Remove ' + formatSize(bytes) : 'Nothing to remove';
}

// One line per ticked group for the confirmation: "Old logs: 88 files, 129 MB".
export function confirmationLines(scan, selected) {
  return groupsOf(scan)
    .filter((group) => selected.includes(group.id))
    .map((group) => `${group.label}: ${plural(Number(group.files) || 0, 'file')}, ${formatSize(group.bytes)}`);
}
