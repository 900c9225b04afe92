import { hoursAgo } from '../clock.js';
import { generatedPicture } from '../picture.js';

const mod = (file, title, version, size, projectId) => ({
  kind: 'mod',
  file,
  enabled: true,
  size,
  sha1: projectId ? projectId.padEnd(40, '0').slice(0, 40) : 'f'.repeat(40),
  title,
  version,
  icon_url: projectId ? generatedPicture(projectId) : null,
  project_id: projectId,
  frozen: false,
});

export const sampleContent = [
  mod('entityculling-fabric-1.9.4-mc1.21.11.jar', 'Entity Culling', '1.9.4', 412_000, 'NNAgCjsB'),
  mod('fabric-api-0.141.3+1.21.11.jar', 'Fabric API', '0.141.3+1.21.11', 2_310_000, 'P7dR8mSH'),
  mod('ferritecore-8.0.2-fabric.jar', 'FerriteCore', '8.0.2', 128_000, 'uXXizFIs'),
  mod('ImmediatelyFast-Fabric-1.6.10+1.21.11.jar', 'ImmediatelyFast', '1.6.10', 598_000, '5ZwdcRci'),
  mod('lithium-fabric-0.21.2+mc1.21.11.jar', 'Lithium', '0.21.2', 764_000, 'gvQqBUqZ'),
  mod('sodium-fabric-0.8.14+mc1.21.11.jar', 'Sodium', 'mc1.21.11-0.8.14-fabric', 1_120_000, 'AANobbMI'),
  mod('corvanel-launchtimer.jar', 'Corvanel launch timer', '1.0.5', 18_000, null),
  {
    ...mod('Clean Glass.zip', 'Clean Glass', '3.1', 86_000, 'cleanglass'),
    kind: 'resourcepack',
  },
];

export const sampleUpdates = [
  { kind: 'mod', file: 'sodium-fabric-0.8.14+mc1.21.11.jar', title: 'Sodium', current: 'mc1.21.11-0.8.14-fabric', latest: 'mc1.21.11-0.8.15-fabric' },
];

const hit = (projectId, title, author, description, downloads, categories, projectType) => ({
  project_id: projectId,
  slug: title.toLowerCase().replaceAll(' ', '-'),
  title,
  description,
  icon_url: generatedPicture(projectId),
  downloads,
  author,
  categories,
  project_type: projectType,
  date_modified: new Date(hoursAgo(50)).toISOString(),
});

export const sampleHits = [
  hit('AANobbMI', 'Sodium', 'quartzfox', 'A modern rendering engine that makes frames cheap.', 61_200_000, ['optimization'], 'mod'),
  hit('gvQqBUqZ', 'Lithium', 'quartzfox', 'General-purpose optimization of game logic.', 38_400_000, ['optimization'], 'mod'),
  hit('NNAgCjsB', 'Entity Culling', 'tessaline', 'Skips drawing what you cannot see.', 29_700_000, ['optimization', 'utility'], 'mod'),
  hit('mapglass1', 'Pocket Atlas', 'orrin_vale', 'A tidy minimap with waypoints.', 8_100_000, ['utility'], 'mod'),
  hit('zoomlens1', 'Spyglass Zoom', 'mirelight', 'Zoom with one key, smoothly.', 4_900_000, ['utility'], 'mod'),
  hit('shadedusk', 'Dusk Shaders', 'pelliot', 'Soft light and long shadows.', 2_300_000, ['decoration'], 'mod'),
];

export const sampleModpacks = [
  hit('packfast1', 'Swift Survival', 'orrin_vale', 'Vanilla, only faster.', 1_800_000, ['optimization'], 'modpack'),
  hit('packsky01', 'Skyward Adventures', 'tessaline', 'Floating islands and airships.', 640_000, ['adventure'], 'modpack'),
];

export const sampleVersions = [
  { id: 'v3release', version_number: '2.4.1', version_type: 'release', date_published: new Date(hoursAgo(72)).toISOString() },
  { id: 'v2beta', version_number: '2.4.0-beta.2', version_type: 'beta', date_published: new Date(hoursAgo(240)).toISOString() },
  { id: 'v1release', version_number: '2.3.0', version_type: 'release', date_published: new Date(hoursAgo(900)).toISOString() },
];

export const sampleModIssues = [
  {
    kind: 'breaks',
    message: 'Glowbeam Trails does not work together with Dusk Shaders.',
    files: ['glowbeam-trails-2.4.1.jar', 'dusk-shaders-1.2.jar'],
  },
  {
    kind: 'minecraft',
    message: 'Pocket Atlas needs Minecraft 1.21.8 or older.',
    files: ['pocket-atlas-5.0.jar'],
  },
];
