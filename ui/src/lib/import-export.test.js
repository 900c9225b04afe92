import { describe, expect, it } from 'vitest';
import {
  bringAcross, exportFileName, exportReportLine, importOptions, sourceFacts, sourceKind, toggled, transferFrom, transferLine,
  versionHint,
} from './import-export.js';

const source = (fields = {}) => ({
  launcher: 'Prism instance', name: 'Tech', path: '/p', minecraft: '1.21.11', mods: 3, resourcepacks: 0,
  shaderpacks: 0, worlds: [], has_options: true, has_servers: false, has_config: true, notes: [], ...fields,
});

describe('source kinds', () => {
  it.each([
    ['Modrinth pack', 'modrinth_pack'],
    ['Lunar pack', 'lunar_pack'],
    ['Lunar', 'lunar'],
    ['Prism instance', 'prism_instance'],
    ['Prism', 'prism'],
    ['Folder', 'folder'],
    ['Instance', null],
    ['toString', null],
    [undefined, null],
  ])('a source the back end labels %j is %j', (launcher, kind) => {
    expect(sourceKind(source({ launcher }))).toBe(kind);
  });
});

describe('import options', () => {
  const versionIds = ['26.3', '1.21.11'];
  it.each([
    ['a version the list holds stays', source({ minecraft: '26.3' }), { minecraft: '26.3' }],
    ['a version it lacks falls to the first client version', source({ minecraft: '1.20.1' }), { minecraft: '1.21.11' }],
    ['an unknown version too', source({ minecraft: null }), { minecraft: '1.21.11' }],
    ['zero counts leave their parts off', source({ mods: 0, shaderpacks: 0 }), { mods: false, shaderpacks: false, resourcepacks: false }],
    ['found parts start on', source({ shaderpacks: 2, schematics: 4 }), { mods: true, shaderpacks: true, schematics: true, config: true, options: true, servers: false }],
    ['absent schematics count as none', source(), { schematics: false, screenshots: false, worlds: [] }],
  ])('%s', (_, src, expected) => {
    expect(importOptions(src, { versionIds, clientVersions: ['1.21.11', '26.3'], memoryMb: 6144 })).toMatchObject({
      memory_mb: 6144,
      ...expected,
    });
  });

  it('falls back to 1.21.11 without client versions', () => {
    expect(importOptions(source({ minecraft: '9.9' })).minecraft).toBe('1.21.11');
  });

  it.each([
    ['a' .repeat(60), 'a'.repeat(48)],
    ['a'.repeat(47) + '😀😀', 'a'.repeat(47) + '😀'],
    ['😀'.repeat(50), '😀'.repeat(48)],
    ['short', 'short'],
  ])('cuts the name %#', (name, cut) => {
    const options = importOptions(source({ name }));
    expect(options.name).toBe(cut);
    expect(options.name).not.toMatch(/[\uD800-\uDBFF]$/);
  });

  it.each([
    [source({ minecraft: '1.20.1' }), '1.21.11', 'It was 1.20.1. Mods found on Modrinth are installed in their 1.21.11 build; others are copied only if they say they fit.'],
    [source({ minecraft: null }), '1.21.11', 'The Minecraft version could not be read from this folder, so pick it.'],
    [source({ minecraft: '1.21.11' }), '1.21.11', null],
  ])('version hint %#', (src, chosen, hint) => expect(versionHint(src, chosen)).toBe(hint));

  it.each([
    [source({ mods: 1 }), '1.21.11 · 1 mod'],
    [source({ minecraft: null, mods: 31, worlds: ['a', 'b'], resourcepacks: 4 }), 'version unknown · 31 mods · 2 worlds · 4 packs'],
  ])('source facts %#', (src, text) => expect(sourceFacts(src)).toBe(text));

  it('disables what the source lacks, never Screenshots', () => {
    const boxes = Object.fromEntries(bringAcross(source({ shaderpacks: 0, schematics: 2 })).map((b) => [b.key, b]));
    expect(boxes.shaderpacks.disabled).toBe(true);
    expect(boxes.servers.disabled).toBe(true);
    expect(boxes.mods).toMatchObject({ detail: '3 jar files', disabled: false });
    expect(boxes.schematics.detail).toBe('2 files (Litematica)');
    expect(boxes.screenshots.disabled).toBe(false);
  });

  it('counts one jar and one schematic without a plural', () => {
    const boxes = Object.fromEntries(bringAcross(source({ mods: 1, schematics: 1 })).map((b) => [b.key, b]));
    expect([boxes.mods.detail, boxes.schematics.detail]).toEqual(['1 jar file', '1 file (Litematica)']);
  });

  it('toggles names in order without doubles', () => {
    expect(toggled(toggled(['a'], 'b', true), 'b', true)).toEqual(['a', 'b']);
    expect(toggled(['a', 'b'], 'a', false)).toEqual(['b']);
  });
});

describe('export file names', () => {
  it.each([
    ['A/B: test?', 'corvanel', 'AB test.corvanelpack'],
    ['\\/:*?"<>|', 'mrpack', 'instance.mrpack'],
    ['   ', 'zip', 'instance.zip'],
    ['My pack', 'curseforge', 'My pack (CurseForge).zip'],
    ['My pack', 'multimc', 'My pack (MultiMC).zip'],
    [' Spaced <1> ', 'zip', 'Spaced 1.zip'],
  ])('%j as %s → %s', (name, format, file) => expect(exportFileName(name, format)).toBe(file));

  it.each([
    ['mrpack', { linked: 1, bundled: 2 }, '1 file linked to Modrinth (downloaded fresh on import), 2 files stored inside.'],
    ['zip', { linked: 0, bundled: 1 }, '1 file stored.'],
    ['corvanel', { linked: 0, bundled: 7 }, '7 files stored. Open it with New instance → Import from file.'],
  ])('report line for %s', (format, result, line) => expect(exportReportLine(format, result)).toBe(line));
});

describe('copy settings', () => {
  it.each([
    [{ copied: ['Key binds', 'Mod settings'], missing: [] }, 'Copied: Key binds, Mod settings.'],
    [{ copied: [], missing: ['Server list'] }, 'Nothing was copied. Not in the other folder: Server list.'],
    [{ copied: ['Key binds'], missing: ['Server list', 'Mod settings'] }, 'Copied: Key binds. Not in the other folder: Server list, Mod settings.'],
    [{ copied: ['Game settings'], missing: [], notes: ['Key binds were left out.'] }, 'Copied: Game settings. Key binds were left out.'],
  ])('transfer line %#', (result, line) => expect(transferLine(result)).toBe(line));

  it.each([
    ['pvp', { fromId: 'pvp', fromPath: null }],
    ['folder:/home/a/.minecraft', { fromId: null, fromPath: '/home/a/.minecraft' }],
  ])('source %s', (source, args) => expect(transferFrom(source)).toEqual(args));
});
