import { describe, expect, it } from 'vitest';
import { describeFailure, isPassing, waitText } from './failure.js';

// A rejection as the shell's bridge builds it.
function rejected(message, kind, extra = {}) {
  return Object.assign(new Error(message), { kind }, extra);
}

const modrinth = 'GET https://api.modrinth.com/v2/search?query=sodium';

describe('a failure reads in the player’s words, the system’s text behind Details', () => {
  const cases = [
    {
      what: 'no network',
      failure: rejected(`${modrinth}: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server`, 'offline'),
      subject: 'Modrinth',
      sentence: "Modrinth couldn't be reached. Check your connection, then try again.",
    },
    {
      what: 'a service failing',
      failure: rejected(`${modrinth}: HTTP status 500 Internal Server Error`, 'service_failing'),
      subject: 'Modrinth',
      sentence: 'Modrinth is having trouble right now (the problem is on its side). Try again in a few minutes.',
    },
    {
      what: 'a rate limit with its wait, from a task',
      failure: { error: `${modrinth}: HTTP status 429 Too Many Requests`, kind: 'rate_limited', wait_s: 42 },
      subject: 'Modrinth',
      sentence: 'Modrinth is asking Corvanel to slow down. Try again in 42 seconds.',
    },
    {
      what: 'a rate limit without a wait, nobody named',
      failure: { error: 'Minecraft sign-in failed: HTTP status 429 Too Many Requests', kind: 'rate_limited' },
      sentence: 'The server is asking Corvanel to slow down. Try again in a minute.',
    },
    {
      what: 'a timeout',
      failure: rejected('GET https://meta.fabricmc.net/v2/versions/game: Operation timed out', 'timed_out'),
      subject: 'Fabric',
      sentence: 'Fabric took too long to answer. Try again in a minute.',
    },
    {
      what: 'a refusal with the service’s words',
      failure: {
        error: 'GET http://127.0.0.1:9/v2/versions/loader/1.21.4/0.0.1/profile/json: HTTP status 400 Bad Request: ' +
          'no loader version found for 0.0.1',
        kind: 'refused',
        said: 'no loader version found for 0.0.1',
      },
      subject: 'Fabric',
      sentence: 'Fabric turned the request down: “no loader version found for 0.0.1”',
    },
    {
      what: 'a full disk',
      failure: {
        error: 'download failed: https://resources.download.minecraft.net/ab/abcd: No space left on device',
        kind: 'disk_full',
      },
      sentence: 'The drive is full. Free some space on the drive that holds the data folder, then try again.',
    },
    {
      what: 'a sentence of the back end’s own stays as it is',
      failure: rejected('Sign in with a Microsoft account (Settings → Accounts) to play.', 'other'),
      sentence: 'Sign in with a Microsoft account (Settings → Accounts) to play.',
      details: null,
    },
    {
      what: 'a refusal worded by the back end stays as it is',
      failure: rejected('Microsoft sign-in refused (invalid_grant): the code expired', 'refused', { said: 'x' }),
      sentence: 'Microsoft sign-in refused (invalid_grant): the code expired',
      details: null,
    },
    {
      what: 'a rate limit worded by the back end keeps its words, with the wait',
      failure: rejected('Mojang limits how often skins can change. Wait a minute and try again.', 'rate_limited', {
        wait_s: 60,
      }),
      subject: 'Mojang',
      sentence: 'Mojang limits how often skins can change. Wait a minute and try again. Try again in 1 minute.',
      details: null,
    },
    {
      what: 'a rate limit worded by the back end, no wait given',
      failure: { error: 'Mojang limits how often skins can change. Wait a minute and try again.', kind: 'rate_limited' },
      sentence: 'Mojang limits how often skins can change. Wait a minute and try again.',
      details: null,
    },
    {
      what: 'a sentence of the back end’s naming a status code reads as its kind',
      failure: rejected('The online service said 503 Service Unavailable.', 'service_failing'),
      subject: 'Corvanel’s online service',
      sentence:
        'Corvanel’s online service is having trouble right now (the problem is on its side). Try again in a few minutes.',
    },
    {
      what: 'a system text that is not a sentence reads as its kind',
      failure: rejected('Corvanel’s online service is not reachable: Could not resolve host: online.example', 'offline'),
      subject: 'Corvanel’s online service',
      sentence: "Corvanel’s online service couldn't be reached. Check your connection, then try again.",
    },
    {
      what: 'a raw chain keeps its readable links',
      failure: 'download failed: https://cdn.modrinth.com/data/a.jar: size mismatch: got 3 bytes, expected 4',
      sentence: 'Download failed: size mismatch: got 3 bytes, expected 4.',
    },
    {
      what: 'a chain with nothing readable',
      failure: rejected('GET https://piston-meta.mojang.com/x.json: HTTP status 404 Not Found', 'not_found'),
      subject: 'Mojang',
      sentence: "Mojang doesn't have what was asked for.",
    },
  ];
  for (const c of cases) {
    it(c.what, () => {
      const described = describeFailure(c.failure, { subject: c.subject });
      expect(described.sentence).toBe(c.sentence);
      const text = typeof c.failure === 'string' ? c.failure : (c.failure.error ?? c.failure.message);
      expect(described.details).toBe(c.details === undefined ? text : c.details);
      // The words the player reads hold no address, port or status code.
      expect(described.sentence).not.toMatch(/:\/\/|HTTP status|127\.0\.0\.1|port \d/);
    });
  }
});

describe('waits read in the unit that fits', () => {
  for (const [seconds, text] of [
    [0, '1 second'],
    [1, '1 second'],
    [42, '42 seconds'],
    [60, '1 minute'],
    [61, '2 minutes'],
    [3600, '1 hour'],
    [5400, '2 hours'],
  ]) {
    it(`${seconds} → ${text}`, () => expect(waitText(seconds)).toBe(text));
  }
});

it('only a service that was away or busy is worth asking again at once', () => {
  expect(['offline', 'timed_out', 'service_failing', 'rate_limited'].every((kind) => isPassing({ kind }))).toBe(true);
  expect(['refused', 'disk_full', 'not_found', 'other'].some((kind) => isPassing({ kind }))).toBe(false);
});
