import { describe, expect, it } from 'vitest';
import {
  describeSource, listedGroups, nothingForText, packFileTitle, previewKey, sentSource, toggledLook, validTarget,
  withColour,
} from './studio.js';

const pack = { kind: 'pack', project: 'p1', title: 'Crisp', file: 'a'.repeat(40) };

describe('choosing a look', () => {
  // Each row presses chips in turn, starting from a choice; the last source is what is sent.
  it.each([
    ['clear on', undefined, ['clear'], { kind: 'own', look: 'clear', colour: null }],
    ['clear on, then off: the game’s own look', undefined, ['clear', 'clear'], null],
    ['pressed in any order, sent sorted', undefined, ['small', 'low'], { kind: 'own', look: 'low small', colour: null }],
    ['a word off keeps the rest', { kind: 'own', look: 'low small', colour: null }, ['low'], { kind: 'own', look: 'small', colour: null }],
    ['off again keeps the colour', { kind: 'own', look: 'clear', colour: '#ffffff' }, ['clear'], { kind: 'own', look: 'plain', colour: '#ffffff' }],
    ['a chip on a pack starts from the game’s own look', pack, ['low'], { kind: 'own', look: 'low', colour: null }],
  ])('%s', (_, start, presses, sent) => {
    let choice = start;
    for (const word of presses) choice = toggledLook(choice, word);
    expect(sentSource(choice)).toEqual(sent);
  });

  it('sends no colour as null, and a plain look without colour as none', () => {
    expect(sentSource(null)).toBeNull();
    expect(sentSource(withColour({ kind: 'own', look: 'clear', colour: '#ff4d4d' }, null))).toEqual({ kind: 'own', look: 'clear', colour: null });
    expect(sentSource(withColour({ kind: 'own', look: 'plain', colour: '#ff4d4d' }, null))).toBeNull();
    expect(sentSource(withColour(pack, '#3a3a44'))).toEqual({ kind: 'own', look: 'plain', colour: '#3a3a44' });
  });
});

describe('previewKey', () => {
  it('writes sources as the back end does, so a stored choice and the same look made here share a key', () => {
    expect(previewKey('crystal', undefined)).toBe('crystal|{"kind":"own","look":"plain","colour":null}');
    expect(previewKey('crystal', { colour: undefined, look: 'clear', kind: 'own' })).toBe(
      'crystal|{"kind":"own","look":"clear","colour":null}',
    );
    expect(previewKey('totem', { file: pack.file, title: 'Crisp', kind: 'pack', project: 'p1', extra: 1 })).toBe(
      `totem|{"kind":"pack","project":"p1","title":"Crisp","file":"${pack.file}"}`,
    );
  });
});

describe('describeSource', () => {
  it.each([
    [undefined, "Minecraft's own"],
    [{ kind: 'own', look: 'plain', colour: null }, "Minecraft's own"],
    [{ kind: 'own', look: 'plain', colour: '#ffffff' }, 'colour'],
    [{ kind: 'own', look: 'clear low', colour: '#ffffff' }, 'Clear glass, Lower, colour'],
    [{ kind: 'own', look: 'small glow', colour: null }, 'Smaller, glow'],
    [pack, 'Crisp'],
  ])('%j reads %j', (source, text) => {
    expect(describeSource(source)).toBe(text);
  });
});

describe('listedGroups', () => {
  const slots = [
    { id: 'crystal', label: 'End crystal', group: 'PvP', looks: ['colour', 'clear'] },
    { id: 'sword', label: 'Swords', group: 'Weapons', looks: ['colour'] },
    { id: 'stone', label: 'Stone', group: 'Blocks', looks: ['colour'] },
  ];
  const choices = { crystal: pack, 'tex:block/deepslate_bricks.png': pack, 'tex:item/apple.png': pack };
  const labels = new Map([['tex:item/apple.png', 'shiny apple']]);
  const shape = (groups) => groups.map((g) => [g.name, g.slots.map((s) => s.label)]);

  it.each([
    ['', [['Your picks', ['Deepslate bricks', 'shiny apple']], ['PvP', ['End crystal']], ['Weapons', ['Swords']], ['Blocks', ['Stone']]]],
    ['  ST ', [['PvP', ['End crystal']], ['Blocks', ['Stone']]]],
    ['weap', [['Weapons', ['Swords']]]],
    ['picks', [['Your picks', ['Deepslate bricks', 'shiny apple']]]],
    ['nothing', []],
  ])('search %j', (query, expected) => {
    expect(shape(listedGroups(slots, choices, labels, query))).toEqual(expected);
  });
});

describe('texts', () => {
  it.each([
    [['Crisp', 'End crystal', ['Totem', 'Swords']], 'Crisp has nothing for End crystal; it has Totem, Swords.'],
    [['Crisp', undefined, []], 'Crisp has nothing for this.'],
  ])('nothingForText %j', (args, text) => {
    expect(nothingForText(...args)).toBe(text);
  });

  it.each([
    ['/home/p/Downloads/Crisp PvP.ZIP', 'Crisp PvP'],
    ['C:\\packs\\soft.zip', 'soft'],
    ['/home/p/.zip', 'That pack'],
  ])('packFileTitle %j', (path, title) => {
    expect(packFileTitle(path)).toBe(title);
  });

  it('keeps a target instance only while it exists', () => {
    const cards = [{ id: 'a' }, { id: 'b' }];
    expect(validTarget('b', cards)).toBe('b');
    expect(validTarget('gone', cards)).toBe('a');
    expect(validTarget('', cards)).toBe('a');
    expect(validTarget('a', [])).toBe('');
  });
});
