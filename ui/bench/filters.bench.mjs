// The filter row's costs:
// - the page's cost per progress event: 10,000 "filter_progress" events
//   delivered inside the page (Chromium against the headless native side),
//   then the frame that draws the last one's text; the samples (ms per
//   event, one per run of 10,000). Target: at most 0.2 ms.
// - "Process folder" over 1,000 records in the real window against the same
//   command through the command driver (jvx-invoke), alternating, medians of
//   several runs (the filter program's start varies); target: within 5 %.
//   Beside it, the CPU time of each run by process, from /proc: the
//   program (its filter children apart), its web process and the X server
//   in the window, jvx-invoke and its filter children through the driver.
//   During each window run a key typed into the id search is timed from its
//   keydown to the next frame after its input; target: within 50 ms.
// - the custom filter list read from a folder of 200 filter files (100 FLT
//   and 100 HRF, the HRF setting switched on), from the settings' Save to
//   the filled drop-down, real window; target: at most 300 ms.
// Needs the release build, the built page, and tests/e2e's packages.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from '../../tests/e2e/node_modules/selenium-webdriver/index.js';
import { makeRecording, python } from '../../tests/e2e/mitdb.mjs';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { appPath, root, startWindow } from '../../tests/e2e/window.mjs';
import { startPage } from '../tests/flows/harness.mjs';
import { builtInFilters } from '../src/lib/filters/builtin.js';

export const description = 'page cost of one progress event, 10,000 events in Chromium, in µs';

const EVENTS = 10000;
const invokeTool = path.join(root, 'build/release/bin/jvx-invoke');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const recent = (source, working, filter) =>
  JSON.stringify({ ECG: { source: [source], working: [working], filter: filter ? [filter] : [] }, ACT: { source: [], working: [], filter: [] } });
const TZB_150 = builtInFilters.TZB[3];
const block = [...TZB_150.Frequency, ...TZB_150.Delay, ...TZB_150.Period, ...TZB_150.Filters];

// ---- progress events in Chromium ----

async function progressEventCost(runs) {
  const h = await startPage();
  try {
    await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
    await h.waitFor(() => [...h.listeners.values()].some((l) => l.event === 'filter_progress'), 10000, 'the progress listener');
    const handler = [...h.listeners.values()].find((l) => l.event === 'filter_progress').handler;
    const samples = [];
    for (let r = 0; r < runs; r++) {
      const total = await h.page.evaluate(
        async ({ handler, events }) => {
          const span = document.querySelector('[aria-label="Progress"]');
          const t0 = performance.now();
          for (let i = 1; i <= events; i++) {
            globalThis.__qvDeliver(JSON.stringify({ event: 'filter_progress', payload: String(i), handlers: [handler] }));
            await new Promise((resolve) => queueMicrotask(resolve));
          }
          // The text is drawn once per frame, the latest winning.
          await new Promise((resolve) => requestAnimationFrame(() => resolve()));
          await new Promise((resolve) => queueMicrotask(resolve));
          if (!span.textContent.startsWith(`${events} /`)) throw new Error(`after ${events} events the text is ${span.textContent}`);
          return performance.now() - t0;
        },
        { handler, events: EVENTS },
      );
      samples.push((total / EVENTS) * 1000);
    }
    return samples;
  } finally {
    await h.close();
  }
}

// ---- the real window ----

// 1,000 records: five copies of the 180-record recording and one of 100.
function folderOf1000(source) {
  const tmp = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-mit-'));
  execFileSync(python, [makeRecording, source], { stdio: 'pipe' });
  execFileSync(python, [makeRecording, tmp, '100'], { stdio: 'pipe' });
  for (let k = 1; k <= 4; k++) {
    for (const ext of ['HAT', 'DAT']) copyFileSync(path.join(source, `MIT100.${ext}`), path.join(source, `MIT10${k}.${ext}`));
  }
  for (const ext of ['HAT', 'DAT']) copyFileSync(path.join(tmp, `MIT100.${ext}`), path.join(source, `MIT105.${ext}`));
  rmSync(path.join(source, 'MIT100.beats.tsv'), { force: true });
  rmSync(tmp, { recursive: true, force: true });
  return readdirSync(source).filter((n) => n.endsWith('.HAT')).sort().map((n) => path.join(source, n));
}

// ---- CPU time by process ----

// A process's own CPU time and that of its children it has reaped, in ms;
// null once it is gone.
function cpuOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    const tick = 10; // USER_HZ is 100 on Linux
    return { ppid: Number(f[1]), own: (Number(f[11]) + Number(f[12])) * tick, children: (Number(f[13]) + Number(f[14])) * tick, comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')) };
  } catch {
    return null;
  }
}

// The window's processes: the program (started by the driver with
// --automation), its web process and the X server of this DISPLAY.
function windowProcesses(appBinary) {
  const pids = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const cmdline = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    } catch {
      return [];
    }
  };
  const found = {};
  for (const pid of pids) {
    const cmd = cmdline(pid);
    if (cmd[0] === appBinary && cmd.includes('--automation')) found.program = pid;
    if (cmd[0]?.endsWith('Xvfb') && cmd.includes(process.env.DISPLAY)) found.xserver = pid;
  }
  for (const pid of pids) {
    const s = cpuOf(pid);
    if (s && s.ppid === found.program && s.comm.startsWith('WebKitWebProces')) found.web = pid;
  }
  return found;
}

const cpuSnapshot = (procs) => Object.fromEntries(Object.entries(procs).map(([k, pid]) => [k, cpuOf(pid)]));
// The CPU each process spent between two snapshots; the program's filter
// children (reaped by it) apart from its own.
function cpuSpent(a, b) {
  const out = {};
  for (const k of Object.keys(a)) {
    if (!a[k] || !b[k]) continue;
    out[k] = b[k].own - a[k].own;
    if (k === 'program') out.filters = b[k].children - a[k].children;
  }
  return out;
}
const cpuLine = (runs) =>
  Object.keys(runs[0])
    .map((k) => `${k} ${median(runs.map((r) => r[k] ?? 0)).toFixed(0)}`)
    .join(', ');

// process_folder through the command driver, on the window's data folder
// (the filter folder lies in it); resolves to its wall time and the CPU of
// jvx-invoke and of its filter children.
function driverRun(hatFiles, workingDir, filterDir) {
  return new Promise((resolve, reject) => {
    const dataHome = path.dirname(path.dirname(filterDir));
    const child = spawn(invokeTool, [], { stdio: ['pipe', 'pipe', 'ignore'], env: { ...process.env, XDG_DATA_HOME: dataHome } });
    let out = '';
    const t0 = performance.now();
    child.stdout.on('data', (d) => {
      out += d;
      const answer = out.split('\n').find((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'));
      if (answer) {
        const took = performance.now() - t0;
        const cpu = cpuOf(child.pid);
        child.stdin.end();
        if (answer.startsWith('{"err"')) reject(new Error(answer));
        else resolve({ took, cpu: { program: cpu?.own, filters: cpu?.children } });
      }
    });
    child.on('error', reject);
    child.stdin.write(`${JSON.stringify({ cmd: 'process_folder', args: { hatFiles, workingDir, filter: TZB_150, filterDir } })}\n`);
  });
}

const buttonNamed = (driver, text) => driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
const idle = (driver, timeout = 600000) =>
  driver.wait(() => driver.executeScript('return !document.querySelector(\'[role="progressbar"]\')'), timeout);

// One window run of "Process folder": from the click until the progress
// text empties (the command has answered), with key presses into the id
// search while it runs. The script returns at once; the run's figures land
// in window.qvBenchRun.
const startWindowRun = `
  const progress = document.querySelector('[aria-label="Progress"]');
  const run = { keys: [], took: null };
  window.qvBenchRun = run;
  const onKey = (e) => {
    const t0 = e.timeStamp;
    document.addEventListener('input', () => requestAnimationFrame(() => run.keys.push(performance.now() - t0)), { once: true, capture: true });
  };
  document.addEventListener('keydown', onKey, true);
  let seen = false;
  const t0 = performance.now();
  const observer = new MutationObserver(() => {
    if (progress.textContent !== '') seen = true;
    else if (seen) {
      observer.disconnect();
      document.removeEventListener('keydown', onKey, true);
      run.took = performance.now() - t0;
    }
  });
  observer.observe(progress, { childList: true, characterData: true, subtree: true });
  [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Process folder').click();
`;

async function processFolderFigures(runs) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-filters-'));
  const source = path.join(home, 'rec');
  const working = path.join(home, 'work');
  mkdirSync(source, { recursive: true });
  mkdirSync(working, { recursive: true });
  const hatFiles = folderOf1000(source);
  try {
    const session = await startWindow({
      prepare: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders.json'), recent(source, working));
      },
    });
    try {
      const { driver, home: appHome } = session;
      await driver.manage().setTimeouts({ script: 600000 });
      await driver.wait(async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0, 60000);
      const first = hatFiles[0];
      await chooseFile(driver, '.HAT file', first);
      await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 20000);
      await (await buttonNamed(driver, 'Load Record')).click();
      await driver.wait(async () => (await driver.findElements(By.css('table[aria-label="Statistics"]'))).length === 1, 60000);
      await idle(driver);
      // A first run makes the record files, so every timed run finds them.
      await (await buttonNamed(driver, 'Process folder')).click();
      await idle(driver);
      const filterDir = path.join(appHome, 'data', 'QV-JVX-Analyzer', 'filter_files');

      const windowTimes = [];
      const driverTimes = [];
      const windowCpu = [];
      const driverCpu = [];
      const keys = [];
      const procs = windowProcesses(appPath);
      for (let r = 0; r < runs; r++) {
        const before = cpuSnapshot(procs);
        await driver.executeScript(startWindowRun);
        // Keys into the id search while it runs.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click();
        const search = await driver.findElement(By.css('input[aria-label="Search record IDs"]'));
        for (let k = 0; k < 5; k++) {
          await search.sendKeys(String(k));
          await new Promise((resolve) => setTimeout(resolve, 300));
        }
        await driver.wait(() => driver.executeScript('return window.qvBenchRun.took !== null'), 600000);
        windowCpu.push(cpuSpent(before, cpuSnapshot(procs)));
        const result = await driver.executeScript('return window.qvBenchRun');
        windowTimes.push(result.took);
        keys.push(...result.keys);
        await idle(driver);
        await search.clear().catch(() => {});
        await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click().catch(() => {});
        const driven = await driverRun(hatFiles, working, filterDir);
        driverTimes.push(driven.took);
        driverCpu.push(driven.cpu);
      }
      const w = median(windowTimes);
      const d = median(driverTimes);
      console.log(`  Process folder, 1,000 records, ${runs} runs each: window median ${ms(w)}, command driver median ${ms(d)} (window ${(((w - d) / d) * 100).toFixed(1)} % ${w >= d ? 'longer' : 'shorter'})`);
      console.log(`  key presses during the runs, keydown to the next frame: ${keys.length} presses, median ${ms(median(keys))}, max ${ms(Math.max(...keys))}`);
      console.log(`    each: ${[...keys].sort((a, b) => a - b).map((k) => k.toFixed(0)).join(', ')} ms`);
      console.log(`    window runs: ${windowTimes.map((t) => t.toFixed(0)).join(', ')} ms; driver runs: ${driverTimes.map((t) => t.toFixed(0)).join(', ')} ms`);
      console.log(`    CPU per run, medians in ms: window ${cpuLine(windowCpu)}; driver ${cpuLine(driverCpu)}; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    } finally {
      await session.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const hrfText = (i) =>
  `ID=${i}\nTitle=hrf ${i}\nFrequency=${block.slice(0, 2)}\nDelay=${block.slice(2, 4)}\nPeriod=${block.slice(4, 7)}\nFilters=${block.slice(7)}\n`;
const fltText = (i) => `Version=1\nID=${i}\nTitle=flt ${i}\nFilters=${block.join(',')}\n`;

async function customFilterFigures(runs) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-custom-'));
  const source = path.join(home, 'rec');
  const working = path.join(home, 'work');
  const filters = path.join(home, 'filters');
  for (const dir of [source, working, filters]) mkdirSync(dir, { recursive: true });
  execFileSync(python, [makeRecording, source, '3'], { stdio: 'pipe' });
  for (let i = 0; i < 100; i++) {
    writeFileSync(path.join(filters, `f${i}.FLT`), fltText(i));
    writeFileSync(path.join(filters, `h${i}.HRF`), hrfText(i));
  }
  try {
    const session = await startWindow({
      prepare: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders.json'), recent(source, working, filters));
      },
    });
    try {
      const { driver } = session;
      await driver.wait(async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0, 60000);
      const hat = path.join(source, 'MIT100.HAT');
      await chooseFile(driver, '.HAT file', hat);
      await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 20000);
      await (await buttonNamed(driver, 'Load Record')).click();
      // Counted in the page here and below: a list drawn anew, or a modal
      // that goes, while the driver looks its elements up leaves their
      // handles stale.
      await driver.wait(async () => (await driver.executeScript('return document.querySelectorAll(\'select[aria-label="Custom filters"] option\').length')) === 101, 20000);
      const samples = [];
      for (let r = 0; r < runs; r++) {
        for (const on of [true, false]) {
          const took = await driver.executeAsyncScript(
            `
            const [on, done] = arguments;
            const select = document.querySelector('select[aria-label="Custom filters"]');
            const want = on ? 201 : 101;
            document.getElementById('settings-button').click();
            const go = () => {
              const box = document.getElementById('show-hrf');
              if (!box) return setTimeout(go, 5);
              if (box.checked !== on) box.click();
              const save = [...document.querySelectorAll('#settings-modal button')].find((b) => b.textContent.trim() === 'Save');
              const t0 = performance.now();
              const observer = new MutationObserver(() => {
                if (select.options.length === want) { observer.disconnect(); done(performance.now() - t0); }
              });
              observer.observe(select, { childList: true, subtree: true });
              save.click();
            };
            go();
          `,
            on,
          );
          if (on) samples.push(took);
          await driver.wait(async () => (await driver.executeScript("return document.querySelectorAll('#settings-modal').length")) === 0, 10000);
        }
      }
      console.log(`  custom filters, 200 files read with the HRF setting on, ${runs} runs: median ${ms(median(samples))}, max ${ms(Math.max(...samples))}`);
    } finally {
      await session.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

export async function run({ runs = 5 } = {}) {
  const samples = await progressEventCost(runs);
  console.log(`  progress events: median ${(median(samples) / 1000).toFixed(4)} ms per event over ${runs} runs of ${EVENTS}`);
  const windowRuns = [];
  if (!process.env.DISPLAY) {
    // The window parts need a display: run this file again under Xvfb.
    windowRuns.push('skipped (no DISPLAY): run under xvfb-run for the window figures');
  } else {
    await customFilterFigures(runs);
    await processFolderFigures(Math.max(3, Math.min(runs, 5)));
  }
  for (const line of windowRuns) console.log(`  ${line}`);
  return { unit: 'µs', samples };
}
