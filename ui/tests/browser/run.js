// Runs the browser test files side by side, one per two free cores: each file has
// its own preview server and browser, and two cores leave room for both. Cores the
// machine is busy with (the load average) are not free; one file runs at least.
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.js'))
  .sort()
  .map((name) => join(here, name));
const cores = availableParallelism();
const free = Math.max(0, cores - loadavg()[0]);
const concurrency = Math.max(1, Math.floor(Math.min(cores, free) / 2));
console.log(`browser tests: ${files.length} files, ${concurrency} at a time (${cores} cores, ${free.toFixed(1)} free)`);
const run = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], { stdio: 'inherit' });
process.exit(run.status ?? 1);
