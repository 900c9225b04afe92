// Runs the browser test files side by side, one per two cores: each file has its
// own preview server and browser, and two cores leave room for both. They run
// beside the C++ build at a lower priority, so the build keeps the cores it needs;
// with no wall-time limit but the hang guard, a busy machine makes them slower,
// never failed. (Counting only the cores the load average leaves free ran them one
// at a time beside the build, and the whole run took three minutes longer.)
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.js'))
  .sort()
  .map((name) => join(here, name));
const cores = availableParallelism();
const concurrency = Math.max(1, Math.floor(cores / 2));
console.log(`browser tests: ${files.length} files, ${concurrency} at a time (${cores} cores)`);
const run = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...files], { stdio: 'inherit' });
process.exit(run.status ?? 1);
