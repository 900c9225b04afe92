import { describe, expect, it } from 'vitest';
import { modIssueKindLabel, shortModName } from './mods.js';

describe('shortModName', () => {
  it.each([
    ['sodium-fabric-0.5.8+mc1.20.4.jar', 'sodium fabric'],
    ['Iris-1.7.0.JAR', 'Iris'],
    ['ab-1.0.jar', 'ab 1.0'],
    ['abc-1.0.jar', 'abc'],
    ['fabric-api-0.119.2+1.21.5.jar', 'fabric api'],
    ['lithium-fabric-mc1.21.11-0.20.1.jar', 'lithium fabric'],
    ['entity_culling_1.9.jar', 'entity culling'],
    ['Cool+Mod+v2.jar', 'Cool+Mod+v2'],
    ['notes.jar.disabled', 'notes.jar.disabled'],
    ['plain', 'plain'],
  ])('%s → %s', (file, short) => {
    expect(shortModName(file)).toBe(short);
  });

  it('labels the issue kinds, anything unknown as a problem', () => {
    expect(['duplicate', 'missing', 'minecraft', 'breaks', 'odd'].map(modIssueKindLabel)).toEqual([
      'Installed twice', 'Missing a mod', 'Wrong Minecraft version', 'Crash together', 'Problem',
    ]);
  });
});
