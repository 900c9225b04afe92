import { inShell } from './bridge.js';
import { shell } from './shell.js';

const saveFilterNames = { mrpack: 'Modrinth modpack', corvanelpack: 'Corvanel pack' };

// A cancelled dialog is not a failure: the caller gets nothing picked.
export async function pickFiles(filters, multiple = true) {
  if (!inShell) return [];
  const picked = await shell.openDialog({ multiple, filters });
  if (picked == null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

export async function pickFolder() {
  if (!inShell) return null;
  const picked = await shell.openDialog({ directory: true, multiple: false });
  return typeof picked === 'string' ? picked : null;
}

export async function pickSavePath(defaultName, extension) {
  if (!inShell) return null;
  const name = saveFilterNames[extension] ?? 'Zip archive';
  const picked = await shell.saveDialog({ defaultPath: defaultName, filters: [{ name, extensions: [extension] }] });
  return typeof picked === 'string' ? picked : null;
}
