import { describe, expect, it } from 'vitest';
import { parseLegalText } from './parse.js';
import agreement from './user-agreement.txt?raw';
import privacy from './privacy.txt?raw';
import { privacyVersion, termsVersion, userAgreementVersion } from './versions.js';

const p = (text) => ({ kind: 'p', spans: [{ text, bold: false }] });

describe('parseLegalText', () => {
  it.each([
    ['front matter', '---\ntitle: T\nversion: 1\n---\nHello', { title: 'T', version: '1', blocks: [p('Hello')] }],
    ['CR LF line ends', '---\r\ntitle: T\r\nversion: 1\r\n---\r\nHello\r\n', { title: 'T', version: '1', blocks: [p('Hello')] }],
    ['no front matter', 'Hello', { title: '', version: '', blocks: [p('Hello')] }],
    ['a key with colons in its value, and a line without a key', '---\ntitle:  A: B \n:x\nnone\n---\n', { title: 'A: B', version: '', blocks: [] }],
    ['two text lines are two paragraphs', 'one\n  two  ', { title: '', version: '', blocks: [p('one'), p('two')] }],
  ])('%s', (_, text, parsed) => {
    expect(parseLegalText(text)).toEqual(parsed);
  });

  it('reads headings and lists; a blank line or another block ends a list', () => {
    const { blocks } = parseLegalText('## Head\n- a\n- b\n\n- c\ntext\n- d');
    expect(blocks.map((b) => [b.kind, b.items?.length ?? b.spans[0].text])).toEqual([
      ['h', 'Head'],
      ['ul', 2],
      ['ul', 1],
      ['p', 'text'],
      ['ul', 1],
    ]);
  });

  it.each([
    ['a **b** c', [['a ', false], ['b', true], [' c', false]]],
    ['**all**', [['all', true]]],
    ['x ** y', [['x ** y', false]]],
    ['**a** **b**', [['a', true], [' ', false], ['b', true]]],
    ['***', [['***', false]]],
  ])('spans of %j', (line, spans) => {
    expect(parseLegalText(line).blocks[0].spans).toEqual(spans.map(([text, bold]) => ({ text, bold })));
  });
});

describe('our legal texts', () => {
  const headings = (doc) => doc.blocks.filter((b) => b.kind === 'h').map((b) => b.spans.map((s) => s.text).join(''));

  it('carry the titles, versions and sections the launcher promises', () => {
    const a = parseLegalText(agreement);
    const b = parseLegalText(privacy);
    expect([a.title, a.version, b.title, b.version]).toEqual(['User agreement', userAgreementVersion, 'Privacy', privacyVersion]);
    expect(termsVersion).toBe('2026-10-25/2026-10-25');
    expect(headings(a)).toEqual([
      'What Corvanel is', 'Who can use it', 'What you may do', 'What you may not do', 'Mods and other downloads',
      'Capes, screenshots and other things you upload', 'Updates', 'No warranty', 'Ending', 'Changes to this agreement',
    ]);
    expect(headings(b)).toEqual([
      'On your computer', 'What the launcher connects to', 'Online features in the game', 'This website',
      'Your choices', 'Children', 'Changes',
    ]);
  });
});
