import { describe, expect, it } from 'vitest';
import {
  baseName, errorText, fixed, formatClock, formatCount, formatPlaytime, formatSeconds, formatSize, lastPlayedText,
  plural, timeAgo,
} from './format.js';

const cases = (fn, table) => {
  for (const [input, output] of table) it(`${JSON.stringify(input)} → ${output}`, () => expect(fn(input)).toBe(output));
};

describe('fixed decimals round halves up', () => {
  cases(([value, digits]) => fixed(value, digits), [
    [[1.005, 2], '1.01'],
    [[0.15, 1], '0.2'],
    [[2.5, 0], '3'],
    [[12.25, 1], '12.3'],
    [[0.05, 1], '0.1'],
    [[0, 1], '0.0'],
  ]);
});

describe('formatSeconds', () => {
  cases(formatSeconds, [
    [null, '–'],
    [undefined, '–'],
    [1234, '1.2 s'],
    [1250, '1.3 s'],
    [12010, '12.0 s'],
    [0, '0.0 s'],
  ]);
});

describe('formatSize', () => {
  cases(formatSize, [
    [0, '1 KB'],
    [1499, '1 KB'],
    [1500, '2 KB'],
    [999_999, '1000 KB'],
    [1_000_000, '1.0 MB'],
    [1_500_000, '1.5 MB'],
    [1_250_000, '1.3 MB'],
    [9_999_999, '10.0 MB'],
    [10_000_000, '10 MB'],
    [10_500_000, '11 MB'],
  ]);
});

describe('formatCount', () => {
  cases(formatCount, [
    [999, '999'],
    [950, '950'],
    [1_000, '1.0k'],
    [1_250, '1.3k'],
    [10_000, '10k'],
    [920_000, '920k'],
    [999_999, '1000k'],
    [1_000_000, '1.0M'],
    [8_350_000, '8.4M'],
    [10_000_000, '10M'],
  ]);
});

describe('timeAgo', () => {
  const now = 1_800_000_000_000;
  const ago = (seconds) => timeAgo(now - seconds * 1000, now);
  cases(ago, [
    [-100, 'just now'],
    [59, 'just now'],
    [60, '1m ago'],
    [90, '2m ago'],
    [3599, '60m ago'],
    [3600, '1h ago'],
    [86399, '24h ago'],
    [86400 * 1.4, 'yesterday'],
    [86400 * 1.5, '2 days ago'],
    [86400 * 13, '13 days ago'],
    [86400 * 14, '2 weeks ago'],
    [86400 * 59, '8 weeks ago'],
    [86400 * 60, '2 months ago'],
    [86400 * 705, '2 years ago'],
    [86400 * 700, '23 months ago'],
  ]);

  it('says "Never played" for a missing or zero moment', () => {
    expect(lastPlayedText(null, now)).toBe('Never played');
    expect(lastPlayedText(0, now)).toBe('Never played');
    expect(lastPlayedText(now - 7_200_000, now)).toBe('Last played 2h ago');
  });
});

describe('formatPlaytime', () => {
  cases(formatPlaytime, [
    [undefined, ''],
    [59_999, ''],
    [60_000, '1 minute'],
    [89_999, '1 minute'],
    [90_000, '2 minutes'],
    [3_570_000, '1 hour'],
    [90 * 60_000, '1 hour'],
    [37 * 3_600_000, '37 hours'],
  ]);
});

describe('small helpers', () => {
  it('formats clocks, plurals and base names', () => {
    expect(formatClock(NaN)).toBe('0:00');
    expect(formatClock(-3)).toBe('0:00');
    expect(formatClock(61.9)).toBe('1:01');
    expect(formatClock(600)).toBe('10:00');
    expect([plural(1, 'mod'), plural(7, 'mod'), plural(0, 'mod'), plural(2, 'match', 'matches')]).toEqual([
      '1 mod', '7 mods', '0 mods', '2 matches',
    ]);
    expect(baseName('C:\\Users\\Sample\\pack.mrpack')).toBe('pack.mrpack');
    expect(baseName('/home/a/folder/')).toBe('folder');
    expect(baseName('///')).toBe('///');
    expect(errorText('Close the game first.')).toBe('Close the game first.');
    expect(errorText(new Error('boom'))).toBe('boom');
  });
});
