import { describe, expect, it } from 'vitest';
import shapes from './reply-shapes.json';
import { createPreviewState, previewReplies } from './replies.js';

// What in `value` does not fit `shape`, or null. The shapes are written from the back
// end's field tables (reply-shapes.json): "string", "number", "boolean", "null", "any",
// {nullable}, {array}, {map}, or {record, fields} with every key always written.
function mismatch(shape, value, at = 'reply') {
  if (typeof shape === 'string') {
    if (shape === 'any') return null;
    const fits = shape === 'null' ? value === null : typeof value === shape;
    return fits ? null : `${at} is no ${shape}: ${JSON.stringify(value)}`;
  }
  if ('nullable' in shape) return value === null ? null : mismatch(shape.nullable, value, at);
  if ('array' in shape) {
    if (!Array.isArray(value)) return `${at} is no array`;
    for (const [i, item] of value.entries()) {
      const wrong = mismatch(shape.array, item, `${at}[${i}]`);
      if (wrong) return wrong;
    }
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return `${at} is no object`;
  const entries = 'map' in shape ? Object.keys(value).map((key) => [key, shape.map]) : Object.entries(shape.fields ?? {});
  if ('fields' in shape) {
    const extra = Object.keys(value).find((key) => !Object.hasOwn(shape.fields, key));
    if (extra) return `${at} has ${extra}, which ${shape.record} lacks`;
  }
  for (const [key, inner] of entries) {
    if (!Object.hasOwn(value, key)) return `${at} lacks ${key}`;
    const wrong = mismatch(inner, value[key], `${at}.${key}`);
    if (wrong) return wrong;
  }
  return null;
}

// The arguments a sample needs to answer at all.
const sampleArgs = {
  list_files: { id: 'everyday', folder: 'screenshots' },
  folder_summary: { id: 'everyday' },
  add_files: { id: 'everyday', paths: ['/downloads/sodium.jar'] },
  settings_sources: { id: 'everyday' },
  list_content: { id: 'everyday' },
  check_mods: { id: 'everyday' },
  check_updates: { id: 'everyday' },
  browse_search: { kind: 'mod' },
  inspect_file: { path: '/downloads/Skyward.mrpack' },
  inspect_import: { path: '/games/.minecraft' },
  studio_import: { path: '/packs/Faithful.zip' },
  studio_pack: { project: 'faithful', title: 'Faithful' },
};

describe('the preview samples', () => {
  const replies = previewReplies(createPreviewState(), () => {});
  const shaped = Object.keys(shapes.replies).filter((name) => Object.hasOwn(replies, name));

  it('answer a good part of the commands whose shapes the back end writes', () => {
    expect(shaped.length).toBeGreaterThanOrEqual(20);
  });

  it.each(shaped)('%s answers in the shape the back end writes', (name) => {
    expect(mismatch(shapes.replies[name], replies[name](sampleArgs[name] ?? {}))).toBeNull();
  });

  it.each([
    ['a missing key', { record: 'R', fields: { a: 'string', b: 'number' } }, { a: 'x' }, 'reply lacks b'],
    ['an extra key', { record: 'R', fields: { a: 'string' } }, { a: 'x', c: 1 }, 'reply has c, which R lacks'],
    ['a wrong type inside', { array: { nullable: 'number' } }, [1, null, '2'], 'reply[2] is no number: "2"'],
    ['a map value', { map: 'boolean' }, { on: true, off: 0 }, 'reply.off is no boolean: 0'],
  ])('tells %s', (_, shape, value, wrong) => {
    expect(mismatch(shape, value)).toBe(wrong);
  });
});
