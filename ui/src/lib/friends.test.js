import { describe, expect, it } from 'vitest';
import {
  countLine, friendSkin, keepUnchanged, instanceOrFirst, leftOutLine, packChoice, requestMessage, shareLine, shareablePacks, sharedMessage,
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

describe('applying a poll', () => {
  const ash = { uuid: 'a', name: 'Ash', online: true };
  const birch = { uuid: 'b', name: 'Birch', online: false };
  const share = { id: 's', kind: 'pack', title: 'Glass', payload: { project: 'p', version: 'v' } };
  const reply = (friends, shares = [share]) => ({ connected: true, friends, incoming: [], outgoing: [], shares });
  const fresh = (value) => structuredClone(value);

  it('keeps what did not change as shown and takes what did', () => {
    const shown = reply([ash, birch]);
    const next = keepUnchanged(shown, fresh(reply([ash, { ...birch, online: true }])));
    expect(next.friends[0]).toBe(ash);
    expect(next.friends[1]).toEqual({ ...birch, online: true });
    expect(next.friends[1]).not.toBe(birch);
    expect(next.shares).toBe(shown.shares);
    expect(next.incoming).toBe(shown.incoming);
  });

  it('takes a new order, new entries and a change inside a share', () => {
    const shown = reply([ash, birch]);
    expect(keepUnchanged(shown, fresh(reply([birch, ash]))).friends).toEqual([birch, ash]);
    expect(keepUnchanged(shown, fresh(reply([ash]))).friends).toEqual([ash]);
    const moved = keepUnchanged(shown, fresh(reply([ash, birch], [{ ...share, payload: { project: 'p', version: 'w' } }])));
    expect(moved.shares[0].payload.version).toBe('w');
  });

  it('passes a first or a disconnected reply through', () => {
    const next = reply([ash]);
    expect(keepUnchanged(null, next)).toBe(next);
    const away = { connected: false, why: 'Sign in first.' };
    expect(keepUnchanged(reply([ash]), away)).toBe(away);
  });
});
