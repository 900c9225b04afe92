import { describe, expect, it } from 'vitest';
import { cutText, fileExtension, isModFile, isPackFile } from './paths.js';

describe('file kinds by extension', () => {
  it.each([
    ['/p/PACK.MRPACK', 'mrpack', true, false],
    ['/p/a.lcpack', 'lcpack', true, false],
    ['C:\\Packs\\b.Zip', 'zip', true, false],
    ['/p/c.corvanelpack', 'corvanelpack', true, false],
    ['/p/world.7z', '7z', false, false],
    ['/mods/Sodium.JAR', 'jar', false, true],
    ['/mods/old.litemod', 'litemod', false, true],
    ['/home/me/.minecraft', 'minecraft', false, false],
    ['/home/a.b/folder', 'b/folder', false, false],
    ['folder', 'folder', false, false],
  ])('%s', (path, extension, pack, mod) => {
    expect([fileExtension(path), isPackFile(path), isModFile(path)]).toEqual([extension, pack, mod]);
  });

  it('cuts text by characters, never inside a pair', () => {
    expect(cutText('ab😀cd', 3)).toBe('ab😀');
    expect(cutText('x'.repeat(60), 48)).toHaveLength(48);
    expect(cutText(null, 5)).toBe('');
  });
});
