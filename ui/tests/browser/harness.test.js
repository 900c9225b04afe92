import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { getPriority } from 'node:os';
import { drawn, startBrowser, startPreviewServer } from './harness.js';

// A loopback port taken as a free-port step takes one (bound to port 0, its number
// read), then kept by this socket: another program that bound it the moment it was
// free, before the server it was meant for: a server of another test, which answers
// every request with a refusal.
function holdPort() {
  return new Promise((resolve, reject) => {
    const holder = createServer((request, response) => response.writeHead(503).end());
    holder.once('error', reject);
    holder.listen(0, '127.0.0.1', () => resolve(holder));
  });
}

// Every process under this one (the browser and the helpers it started), with the
// name and nice value of each of its threads, read from /proc.
function descendantThreads() {
  const stat = (path) => {
    const text = readFileSync(path, 'utf8');
    const close = text.lastIndexOf(')');
    // The fields after the name start at the state (field 3): the parent is field 4, nice field 19.
    const fields = text.slice(close + 2).split(' ');
    return { name: text.slice(text.indexOf('(') + 1, close), parent: Number(fields[1]), nice: Number(fields[16]) };
  };
  const parents = new Map();
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      parents.set(Number(entry), stat(`/proc/${entry}/stat`).parent);
    } catch {
      // It ended meanwhile.
    }
  }
  const under = new Set([process.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!under.has(pid) && under.has(parent)) {
        under.add(pid);
        grew = true;
      }
    }
  }
  under.delete(process.pid);
  const threads = [];
  for (const pid of under) {
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`)) threads.push({ pid, ...stat(`/proc/${pid}/task/${tid}/stat`) });
    } catch {
      // It ended meanwhile.
    }
  }
  return threads;
}

describe('the browser test harness', () => {
  it('starts the preview server on another port when the one it was handed is taken, and says which', async (t) => {
    const holder = await holdPort();
    t.after(() => holder.close());
    const taken = holder.address().port;
    const said = t.mock.method(console, 'error');

    const server = await startPreviewServer({ port: taken });
    t.after(() => server.stop());
    assert.notEqual(server.port, taken);
    assert.equal(server.url, `http://127.0.0.1:${server.port}/`);
    const response = await fetch(server.url);
    assert.equal(response.status, 200);
    assert.match(await response.text(), /<title>Corvanel Client<\/title>/);
    assert.ok(
      said.mock.calls.some(({ arguments: [line] }) => String(line).includes(`Port ${taken} is already in use`)),
      said.mock.calls.map(({ arguments: [line] }) => line).join('\n'),
    );
  });

  it('runs every thread of the browser at the priority of its tests, none above', async (t) => {
    const chrome = await startBrowser();
    t.after(() => chrome.stop());
    // A drawn page: the browser, its page process and its GPU process have started
    // their threads and set their priorities.
    const page = await chrome.context.newPage();
    await page.setContent('<p>A page to draw.</p>');
    await drawn(page);

    const ours = getPriority();
    const threads = descendantThreads();
    const values = [...new Set(threads.map(({ nice }) => nice))].sort((a, b) => a - b);
    const processes = new Set(threads.map(({ pid }) => pid)).size;
    t.diagnostic(`browser: ${threads.length} threads in ${processes} processes at nice ${values.join(', ')}; tests at nice ${ours}`);
    assert.ok(threads.some(({ name }) => /chrom/i.test(name)), threads.map(({ name }) => name).join(' '));
    const raised = threads.filter(({ nice }) => nice < ours);
    assert.deepEqual(raised.map(({ name, nice }) => `${name} at nice ${nice}`), []);
  });
});
