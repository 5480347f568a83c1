// The page's benchmarks: node ui/bench/run.mjs [--runs N] [name ...]
// Each benchmark is a module <name>.bench.mjs here that exports a
// `description` and run({runs}), which resolves to {unit, samples}. Prints
// the median, the quartiles and the extremes of each, and keeps the samples
// in build/page-bench/<name>.json. Needs the release build (QV_APP) and the
// built page; the window runs under Xvfb when there is no display.
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.resolve(here, '../../build/page-bench');

export function summary(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q) => {
    const i = (s.length - 1) * q;
    const lo = Math.floor(i);
    return s[lo] + (s[Math.ceil(i)] - s[lo]) * (i - lo);
  };
  return { runs: s.length, median: at(0.5), q1: at(0.25), q3: at(0.75), min: s[0], max: s[s.length - 1] };
}

const args = process.argv.slice(2);
let runs;
const names = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--runs') runs = Number(args[++i]);
  else names.push(args[i]);
}
const all = readdirSync(here)
  .filter((f) => f.endsWith('.bench.mjs'))
  .map((f) => f.slice(0, -'.bench.mjs'.length))
  .sort();
const chosen = names.length ? names : all;
const unknown = chosen.filter((n) => !all.includes(n));
if (unknown.length) {
  console.error(`No benchmark ${unknown.join(', ')}; there are: ${all.join(', ')}`);
  process.exit(2);
}

mkdirSync(outDir, { recursive: true });
let status = 0;
for (const name of chosen) {
  const bench = await import(pathToFileURL(path.join(here, `${name}.bench.mjs`)).href);
  try {
    const result = await bench.run(runs ? { runs } : {});
    const s = summary(result.samples);
    const f = (v) => `${v.toFixed(1)} ${result.unit}`;
    console.log(`${name} (${bench.description}): median ${f(s.median)} over ${s.runs} runs` + ` (quartiles ${f(s.q1)} .. ${f(s.q3)}, min ${f(s.min)}, max ${f(s.max)})`);
    const record = { name, description: bench.description, unit: result.unit, ...s, samples: result.samples };
    writeFileSync(path.join(outDir, `${name}.json`), `${JSON.stringify(record, null, 2)}\n`);
  } catch (err) {
    console.error(`${name}: ${err.stack || err}`);
    status = 1;
  }
}
process.exit(status);
