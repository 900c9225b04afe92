// What the instance page, its settings sheet and its tabs compute from the back end's
// records: the launch strip, the loader list, memory, the log's colours, FPS
// differences and the Jump in entries.
import { fixed, formatSeconds, roundHalfUp } from './format.js';
import { launchPhases } from './stores/run.svelte.js';

const enDash = '–';
const has = (marks, name) => marks != null && marks[name] != null;

// The crystal's growth per phase: Minecraft and Resources share a stage.
const phaseStages = [1, 2, 3, 3, 4];

export function routePhases(marks, live) {
  const done = launchPhases.filter((phase) => has(marks, phase.mark)).length;
  return launchPhases.map((phase, i) => {
    const state = has(marks, phase.mark) ? 'done' : i === done && live ? 'next' : 'later';
    let time = enDash;
    if (state === 'done') time = formatSeconds(marks[phase.mark]);
    else if (state === 'next') time = '…';
    return { ...phase, stage: phaseStages[i], state, time };
  });
}

// The line under a finished launch, or null while live or before the title screen.
export function routeFooter(marks, live, best) {
  if (live || !has(marks, 'title_first_render')) return null;
  if (best == null) return 'Last launch';
  if (marks.title_first_render <= best) return 'Last launch · fastest so far';
  return 'Last launch · best ' + formatSeconds(best);
}

// The strip only makes sense once the game itself reported.
export const showsRoute = (marks) => has(marks, 'spawned') || has(marks, 'title_first_render');

export function timingFallback(hasMarks, clientAvailable, minecraft) {
  if (hasMarks) return 'Press Play and each step of the launch shows here with its time.';
  if (clientAvailable) return 'Turn on Corvanel Client in the instance settings (the gear next to Play) to see launch timing.';
  return `Launch timing comes with Corvanel Client, which is not built for ${minecraft} yet.`;
}

const preRelease = /alpha|beta|rc|pre/i;

// The Fabric Loader selector's entries: an installed loader Fabric no longer lists
// comes first.
export function loaderOptions(versions, installed) {
  const list = Array.isArray(versions) ? versions : [];
  const options = [];
  if (installed && !list.some((v) => v.version === installed)) {
    options.push({ value: installed, label: `${installed} (installed)` });
  }
  const newest = list.find((v) => v.stable === true)?.version;
  for (const { version } of list) {
    let suffix = '';
    if (version === installed) suffix = ' (installed)';
    else if (version === newest) suffix = ' (newest)';
    else if (preRelease.test(version)) suffix = ' (beta)';
    options.push({ value: version, label: version + suffix });
  }
  return options;
}

// The list is newest first, so a chosen version later in it is older.
export function loaderAction(versions, installed, chosen, switching) {
  if (switching) return 'Switching…';
  const list = (Array.isArray(versions) ? versions : []).map((v) => v.version);
  const at = list.indexOf(chosen);
  const from = list.indexOf(installed);
  return at >= 0 && from >= 0 && at > from ? 'Downgrade' : 'Update';
}

export const memoryGb = (mb) => roundHalfUp((Number(mb) || 0) / 1024);
// The slider's fill for a value in gigabytes; it rests at its ends for stored values
// outside 2–16 GB, where the thumb also rests.
export const memoryFill = (gb) => ((Math.min(16, Math.max(2, Number(gb) || 2)) - 2) / 14) * 100 + '%';

// Old-style versions draw borderless only through the client mod.
export const borderlessBlocked = (minecraft, corvanelClient, clientAvailable) =>
  String(minecraft ?? '').startsWith('1.') && !(corvanelClient === true && clientAvailable === true);

export function javaMajor(version) {
  const match = /^\d+/.exec(String(version ?? ''));
  return match ? Number(match[0]) : null;
}

export const offersJava25 = (version) => {
  const major = javaMajor(version);
  return major != null && major < 25;
};

export const gcHints = {
  zgc: 'ZGC cleans up memory in pauses under a millisecond, so fewer frames stutter. It uses a bit more memory and CPU, and average FPS can be a few percent lower.',
  g1: "G1 with the official launcher's settings. Its clean-up pauses take 2 to 6 ms, which can show as a small stutter.",
  auto: 'Automatic uses G1 today, the collector the official launcher uses.',
};

export const gcHint = (gc) => (gcHints[gc] ?? gcHints.auto) + ' Applies the next time you press Play.';

export function windowHint(mode, blocked) {
  let text = 'A normal window at 1280 × 720 the first time.';
  if (mode === 'borderless') {
    text = 'A window without borders that covers the screen: switching to other apps is instant. F11 still switches to a normal window.';
  } else if (mode === 'fullscreen') {
    text = 'Exclusive fullscreen. Can give slightly lower input delay; switching apps is slower.';
  }
  return blocked ? text + ' Borderless fullscreen on Minecraft 1.21 needs Corvanel Client turned on.' : text;
}

export function repairNote(result) {
  const broken = Array.isArray(result?.broken_mods) ? result.broken_mods : [];
  if (broken.length > 0) {
    return `Game files checked and fixed. These mods are damaged and need to be installed again: ${broken.join(', ')}.`;
  }
  const files = Number(result?.files ?? 0).toLocaleString();
  return `All ${files} game files checked; anything missing or damaged was downloaded again.`;
}

// When the instance's details cannot be read at all (its game files were never
// installed, or their record is damaged), nothing else on the page can fix that: the
// page offers Repair in place of the settings it cannot show.
export const offersRepair = (detail, loadError) => detail == null && loadError != null && loadError !== '';
export const unreadableAdvice = 'Press Repair to install the game files this instance needs; worlds, mods and settings stay.';

// The FPS difference of this result against the other, or "" against an average of 0.
export function fpsDifference(ours, other) {
  const base = Number(other);
  if (!base) return '';
  const change = ((Number(ours) - base) / base) * 100;
  const text = fixed(change, 1);
  return (text.startsWith('-') ? '' : '+') + text + ' %';
}

export function pcLine(pc) {
  const gpus = Array.isArray(pc.gpus) && pc.gpus.length > 0 ? ', ' + pc.gpus.join(', ') : '';
  let text = `This PC: ${pc.threads} CPU threads, ${roundHalfUp(Number(pc.ram_gb) || 0)} GB memory${gpus}.`;
  if (pc.low_end) {
    text += ` Low-end PC is recommended (${pc.reason}). In game, FPS Mode (Right Shift menu, Performance) gives a little more.`;
  }
  return text;
}

export function copyReportText(report) {
  const applied = Array.isArray(report?.applied) ? report.applied.length : 0;
  const skipped = Array.isArray(report?.skipped) ? report.skipped.length : 0;
  let text = `Copied ${applied} setting${applied === 1 ? '' : 's'}`;
  if (skipped > 0) text += `; ${skipped} not found in the other file`;
  return text + '.';
}

export const logViewLimit = 2000;

// The shown lines cut into blocks at fixed line numbers (`first` is the source index of
// a block's first line), so an update redraws the blocks it touches, not every line.
export function logBlocks(shown, offset, size) {
  const blocks = [];
  let at = 0;
  while (at < shown.length) {
    const first = offset + at;
    const end = Math.min(shown.length, (Math.floor(first / size) + 1) * size - offset);
    blocks.push({ first, lines: shown.slice(at, end) });
    at = end;
  }
  return blocks;
}

export function logCountText(count) {
  if (count === 0) return 'No log yet. Press Play.';
  return `${count} lines` + (count > logViewLimit ? `, last ${logViewLimit} shown` : '');
}

const stackLine = /^\s+at /;

export function logLineKind(line) {
  const text = String(line);
  if (text.includes('/ERROR]') || text.includes('/FATAL]') || text.includes('Exception') || stackLine.test(text)) {
    return 'error';
  }
  return text.includes('/WARN]') ? 'warn' : '';
}

// The game's formatting codes: "§" and the character after it.
export const stripCodes = (text) => String(text ?? '').replace(/§[\s\S]?/gu, '');

// Only pictures carried in the reply itself; an address could reach out to the network.
export const dataPicture = (url) => (typeof url === 'string' && url.startsWith('data:image/') ? url : null);

export const jumpInLimit = 6;

// The newest six places across servers and worlds; an entry never played sorts last.
/**
 * @param {any} recent
 * @param {(path: string) => string | null} [assetUrl]
 */
export function jumpInEntries(recent, assetUrl = () => null) {
  if (!recent) return [];
  const servers = (Array.isArray(recent.servers) ? recent.servers : []).map((s) => ({
    kind: 'server',
    key: 's:' + s.instance_id + s.ip,
    instanceId: s.instance_id,
    instanceName: s.instance_name,
    name: stripCodes(s.name),
    address: s.ip,
    folder: null,
    picture: dataPicture(s.icon),
    last: s.last_ms ?? null,
  }));
  const worlds = (Array.isArray(recent.worlds) ? recent.worlds : []).map((w) => ({
    kind: 'world',
    key: 'w:' + w.instance_id + w.folder,
    instanceId: w.instance_id,
    instanceName: w.instance_name,
    name: stripCodes(w.name),
    address: null,
    folder: w.folder,
    picture: w.icon_path ? assetUrl(w.icon_path) : null,
    last: w.last_ms ?? null,
  }));
  return [...servers, ...worlds].sort((a, b) => (b.last ?? 0) - (a.last ?? 0)).slice(0, jumpInLimit);
}

export const offlineStatus = Object.freeze({
  online: false, players: null, max_players: null, motd: '', version: '', latency_ms: null, favicon: null,
});
