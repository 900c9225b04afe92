// A mod's file name as the player knows the mod: without ".jar" and without the
// version that follows the name ("sodium-fabric-0.5.8+mc1.20.4.jar" → "sodium fabric").
export function shortModName(file) {
  const name = String(file ?? '').replace(/\.jar$/i, '');
  const version = /[-_+](?:\d|mc\d)/.exec(name);
  // A name of up to three characters keeps its version: "ab-1.0" would say nothing.
  const kept = version && version.index > 2 ? name.slice(0, version.index) : name;
  return kept.replace(/[-_]/g, ' ');
}

export const modIssueKinds = Object.freeze({
  duplicate: 'Installed twice',
  missing: 'Missing a mod',
  minecraft: 'Wrong Minecraft version',
  breaks: 'Crash together',
});

export const modIssueKindLabel = (kind) => modIssueKinds[kind] ?? 'Problem';
