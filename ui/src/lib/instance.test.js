import { describe, expect, it } from 'vitest';
import {
  borderlessBlocked, fpsDifference, jumpInEntries, loaderAction, loaderOptions, logBlocks, logCountText, logLineKind, memoryGb,
  offersJava25, offersRepair, repairNote, routeFooter, routePhases, showsRoute, stripCodes, timingFallback,
} from './instance.js';

describe('launch strip', () => {
  const states = (marks, live) => routePhases(marks, live).map((p) => [p.state, p.time]);

  it('marks each phase done, next or later', () => {
    const cases = [
      [{ spawned: 160, prelaunch: 2050 }, true, [['done', '0.2 s'], ['done', '2.1 s'], ['next', '…'], ['later', '–'], ['later', '–']]],
      [{ spawned: 160, prelaunch: 2050 }, false, [['done', '0.2 s'], ['done', '2.1 s'], ['later', '–'], ['later', '–'], ['later', '–']]],
      // A mark out of order still counts as done; the next phase is by count.
      [{ title_first_render: 12010 }, true, [['later', '–'], ['next', '…'], ['later', '–'], ['later', '–'], ['done', '12.0 s']]],
      [{}, true, [['next', '…'], ['later', '–'], ['later', '–'], ['later', '–'], ['later', '–']]],
    ];
    for (const [marks, live, want] of cases) expect(states(marks, live)).toEqual(want);
    expect(routePhases({}, false).map((p) => p.stage)).toEqual([1, 2, 3, 3, 4]);
  });

  it('words the line under a finished launch', () => {
    const title = { spawned: 100, title_first_render: 11480 };
    const cases = [
      [title, false, 11480, 'Last launch · fastest so far'],
      [title, false, 12000, 'Last launch · fastest so far'],
      [{ ...title, title_first_render: 12010 }, false, 11480, 'Last launch · best 11.5 s'],
      [title, false, null, 'Last launch'],
      [title, true, 11480, null],
      [{ spawned: 100 }, false, 11480, null],
    ];
    for (const [marks, live, best, want] of cases) expect(routeFooter(marks, live, best)).toBe(want);
  });

  it('shows the strip only once the game reported, else the fitting line', () => {
    expect([{ checked: 120 }, {}, { spawned: 1 }, { title_first_render: 1 }].map(showsRoute)).toEqual([false, false, true, true]);
    expect(timingFallback(true, true, '1.21.11')).toBe('Press Play and each step of the launch shows here with its time.');
    expect(timingFallback(false, true, '1.21.11')).toBe(
      'Turn on Corvanel Client in the instance settings (the gear next to Play) to see launch timing.',
    );
    expect(timingFallback(false, false, '26.3')).toBe(
      'Launch timing comes with Corvanel Client, which is not built for 26.3 yet.',
    );
  });
});

describe('settings sheet values', () => {
  const list = ['0.20.1', '0.20.0', '0.19.5', '0.19.4'].map((version, i) => ({ version, stable: i === 0 }));

  it('labels the loader list', () => {
    expect(loaderOptions(list, '0.19.5').map((o) => o.label)).toEqual([
      '0.20.1 (newest)', '0.20.0', '0.19.5 (installed)', '0.19.4',
    ]);
    expect(loaderOptions(list, '0.15.0').map((o) => o.label)[0]).toBe('0.15.0 (installed)');
    const betas = [{ version: '0.21.0-Beta.2', stable: false }, { version: '0.21.0-rc1', stable: false }, { version: '0.20.1', stable: true }];
    expect(loaderOptions(betas, '0.20.1').map((o) => o.label)).toEqual([
      '0.21.0-Beta.2 (beta)', '0.21.0-rc1 (beta)', '0.20.1 (installed)',
    ]);
  });

  it('reads Update or Downgrade from the places in the list', () => {
    const cases = [
      ['0.19.5', '0.20.1', false, 'Update'],
      ['0.19.5', '0.19.4', false, 'Downgrade'],
      ['0.15.0', '0.19.4', false, 'Update'],
      ['0.19.5', '0.19.4', true, 'Switching…'],
    ];
    for (const [installed, chosen, switching, want] of cases) expect(loaderAction(list, installed, chosen, switching)).toBe(want);
  });

  it('shows memory in whole gigabytes, halves up', () => {
    expect([3072, 1536, 4096, 16384].map(memoryGb)).toEqual([3, 2, 4, 16]);
  });

  it('blocks borderless on 1.x without the client, and offers Java 25 below it', () => {
    expect(borderlessBlocked('1.21.11', false, true)).toBe(true);
    expect(borderlessBlocked('1.21.11', true, false)).toBe(true);
    expect(borderlessBlocked('1.21.11', true, true)).toBe(false);
    expect(borderlessBlocked('26.1', false, false)).toBe(false);
    expect(['25.0.1', '21.0.12.1', '8', ''].map(offersJava25)).toEqual([false, true, true, false]);
  });

  it('offers Repair only while no detail could be read', () => {
    const cases = [
      [null, 'no instance.json in /d/a; install it first: No such file or directory', true],
      [{ id: 'a' }, 'read failed', false],
      [null, null, false],
      [null, '', false],
      [{ id: 'a' }, null, false],
    ];
    for (const [detail, error, offered] of cases) expect(offersRepair(detail, error)).toBe(offered);
  });

  it('words the repair result', () => {
    expect(repairNote({ files: 4812, broken_mods: [] })).toBe(
      `All ${(4812).toLocaleString()} game files checked; anything missing or damaged was downloaded again.`,
    );
    expect(repairNote({ files: 10, broken_mods: ['a.jar', 'b.jar'] })).toBe(
      'Game files checked and fixed. These mods are damaged and need to be installed again: a.jar, b.jar.',
    );
  });
});

describe('performance and logs', () => {
  it('gives the FPS difference with its sign', () => {
    expect([fpsDifference(967, 912), fpsDifference(900, 1000), fpsDifference(500, 0), fpsDifference(1000, 1000)]).toEqual([
      '+6.0 %', '-10.0 %', '', '+0.0 %',
    ]);
  });

  it('colours error and warning lines only by their tags', () => {
    const cases = [
      ['\tat net.minecraft.Main.run(Main.java:12)', 'error'],
      ['    at x.y()', 'error'],
      ['[18:40:02] [Render thread/ERROR]: boom', 'error'],
      ['[18:40:02] [main/FATAL]: gone', 'error'],
      ['java.lang.IllegalStateException: no', 'error'],
      ['[18:40:02] [main/WARN]: careful', 'warn'],
      ['[18:40:02] [main/INFO]: WARN is just a word', ''],
      ['that is it', ''],
    ];
    for (const [line, kind] of cases) expect(logLineKind(line)).toBe(kind);
  });

  it('counts the log', () => {
    expect([0, 1, 2000, 5000].map(logCountText)).toEqual([
      'No log yet. Press Play.', '1 lines', '2000 lines', '5000 lines, last 2000 shown',
    ]);
  });

  it('cuts the shown lines into blocks at fixed line numbers', () => {
    const lines = (from, to) => Array.from({ length: to - from }, (_, i) => 'l' + (from + i));
    const cases = [
      // [shown from, shown to, blocks as [first, count]]
      [0, 0, []],
      [0, 3, [[0, 3]]],
      [0, 10, [[0, 4], [4, 4], [8, 2]]],
      [6, 13, [[6, 2], [8, 4], [12, 1]]],
      [8, 12, [[8, 4]]],
    ];
    for (const [from, to, want] of cases) {
      const blocks = logBlocks(lines(from, to), from, 4);
      expect(blocks.map((b) => [b.first, b.lines.length])).toEqual(want);
      expect(blocks.flatMap((b) => b.lines)).toEqual(lines(from, to));
      for (const b of blocks) expect(b.lines[0]).toBe('l' + b.first);
    }
  });
});

describe('Jump in', () => {
  it('keeps the six newest of servers and worlds, undated after dated', () => {
    const servers = Array.from({ length: 10 }, (_, i) => ({ instance_id: 'a', instance_name: 'A', name: 's' + i, ip: 'h' + i, icon: null, last_ms: i * 10 }));
    const worlds = Array.from({ length: 10 }, (_, i) => ({ instance_id: 'a', instance_name: 'A', name: 'w' + i, folder: 'f' + i, icon_path: null, last_ms: i * 10 + 5 }));
    expect(jumpInEntries({ servers, worlds }).map((e) => e.name)).toEqual(['w9', 's9', 'w8', 's8', 'w7', 's7']);

    const undated = { instance_id: 'a', instance_name: 'A', name: 'never', ip: 'n', icon: null, last_ms: null };
    const old = { instance_id: 'a', instance_name: 'A', name: 'old', folder: 'o', icon_path: '/w/icon.png', last_ms: 1 };
    const entries = jumpInEntries({ servers: [undated], worlds: [old] }, (p) => 'asset:' + p);
    expect(entries.map((e) => [e.key, e.picture])).toEqual([['w:ao', 'asset:/w/icon.png'], ['s:an', null]]);
  });

  it('strips formatting codes and takes only data pictures from servers', () => {
    expect(stripCodes('§6Survival world')).toBe('Survival world');
    expect(stripCodes('§6Creative §fTest§')).toBe('Creative Test');
    const server = (icon) => jumpInEntries({ servers: [{ instance_id: 'a', ip: 'x', name: 'n', icon, last_ms: 1 }] })[0].picture;
    expect([server('data:image/png;base64,AA'), server('https://evil.test/p.png'), server(null)]).toEqual([
      'data:image/png;base64,AA', null, null,
    ]);
  });
});
