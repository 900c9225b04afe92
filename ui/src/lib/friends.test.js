import { describe, expect, it } from 'vitest';
import {
  countLine, friendSkin, instanceOrFirst, leftOutLine, packChoice, requestMessage, shareLine, shareablePacks, sharedMessage,
} from './friends.js';

const now = Date.UTC(2026, 11, 15, 12);
const hourAgo = now / 1000 - 3600;

describe('friends texts', () => {
  it.each([
    [{ status: 'friends', name: 'Quillmoth' }, 'You and Quillmoth are friends now.'],
    [{ status: 'sent', name: 'Quillmoth' }, 'Request sent to Quillmoth.'],
    [{ status: 'pending', name: 'Quillmoth' }, 'Request sent to Quillmoth.'],
  ])('request reply %#', (reply, text) => expect(requestMessage(reply)).toBe(text));

  it.each([
    [[], ''],
    [null, ''],
    [['a', 'b', 'c', 'd'], ' Not on Modrinth, left out: a, b, c, d.'],
    [['a', 'b', 'c', 'd', 'e', 'f'], ' Not on Modrinth, left out: a, b, c, d and 2 more.'],
  ])('left-out line %#', (leftOut, text) => expect(leftOutLine(leftOut)).toBe(text));

  it('ends the shared message with the left-out line', () => {
    expect(sharedMessage('Ash', { id: 's', leftOut: ['OptiLeaf'] })).toBe('Shared with Ash. Not on Modrinth, left out: OptiLeaf.');
    expect(sharedMessage('Ash', { id: 's' })).toBe('Shared with Ash.');
  });

  it.each([
    [{ kind: 'pack', payload: { project: 'p', version: 'v' } }, 'Resource pack · from Ash · 1h ago'],
    [{ kind: 'modpack', payload: { minecraft: '1.21.11', mods: [{}, {}, {}] } }, 'Modpack · 3 mods · Minecraft 1.21.11 · from Ash · 1h ago'],
    [{ kind: 'modpack', payload: { minecraft: '1.21.11' } }, 'Modpack · 0 mods · Minecraft 1.21.11 · from Ash · 1h ago'],
    [{ kind: 'modpack', payload: { mods: [{}] } }, 'Modpack · 1 mods · Minecraft ? · from Ash · 1h ago'],
    [{ kind: 'modpack' }, 'Modpack · 0 mods · Minecraft ? · from Ash · 1h ago'],
  ])('share line %#', (share, text) => expect(shareLine({ ...share, fromName: 'Ash', created: hourAgo }, now)).toBe(text));

  it('counts who is online among all friends', () => {
    expect(countLine([{ online: true }, { online: false }, { online: 'yes' }])).toBe('1 online · 3');
    expect(countLine(undefined)).toBe('0 online · 0');
  });
});

describe('share choices', () => {
  const item = (file, kind, enabled, project_id) => ({ file, kind, enabled, project_id, title: file });

  it('shares only enabled resource packs from Modrinth', () => {
    const items = [
      item('a.zip', 'resourcepack', true, 'p1'),
      item('b.zip', 'resourcepack', false, 'p2'),
      item('c.zip', 'resourcepack', true, null),
      item('d.jar', 'mod', true, 'p4'),
      item('e.zip', 'shaderpack', true, 'p5'),
    ];
    expect(shareablePacks(items).map((pack) => pack.file)).toEqual(['a.zip']);
    expect(shareablePacks(null)).toEqual([]);
  });

  it.each([
    ['modpack', [], 'modpack'],
    ['pack:a.zip', [{ file: 'a.zip' }], 'pack:a.zip'],
    ['pack:a.zip', [{ file: 'b.zip' }], 'modpack'],
    ['pack:a.zip', [], 'modpack'],
  ])('pack choice %#', (what, packs, want) => expect(packChoice(what, packs)).toBe(want));

  it.each([
    ['b', [{ id: 'a' }, { id: 'b' }], 'b'],
    ['gone', [{ id: 'a' }, { id: 'b' }], 'a'],
    ['', [{ id: 'a' }], 'a'],
    [undefined, [{ id: 'a' }], 'a'],
    ['a', [], ''],
  ])('kept instance %#', (id, instances, want) => expect(instanceOrFirst(id, instances)).toBe(want));

  it.each([
    ['https://textures.minecraft.net/texture/ab', 'https://textures.minecraft.net/texture/ab'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['http://textures.minecraft.net/texture/ab', null],
    ['javascript:alert(1)', null],
    ['/home/p/skin.png', null],
    [null, null],
  ])('friend skin %s', (url, want) => expect(friendSkin(url)).toBe(want));
});
