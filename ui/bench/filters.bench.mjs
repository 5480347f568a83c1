// The filter row's costs:
// - the page's cost per progress event: 10,000 "filter_progress" events
//   delivered inside the page (Chromium against the headless native side),
//   then the frame that draws the last one's text; the samples (ms per
//   event, one per run of 10,000). Target: at most 0.2 ms.
// - "Process folder" over 1,000 records in the real window, filling a
//   1920 x 1080 screen, against its floor measured in the same run: the same
//   command with the page's own arguments (as the page sent them) through
//   the command driver (jvx-invoke, started once). By turns, in five
//   rounds of two runs each (window, driver, driver, window, the order
//   turned in every other round): the window from the click to the first
//   rendering update that shows the final count (or the cleared text where
//   the answer came first), the driver from the call to its answer; each
//   round's ratio (its window runs' median over its driver runs'), their
//   median and the load average at the start and the end. Target: at most
//   1.05.
//   Beside it, the CPU time of each run by process, from /proc: the
//   program (its filter children apart), its web process and the X server
//   in the window, jvx-invoke and its filter children through the driver.
//   In one more window run, keys typed into the id search are timed from
//   their keydown to the next frame after their input; target: within 50 ms.
// - the custom filter list read from a folder of 200 filter files (100 FLT
//   and 100 HRF, the HRF setting switched on), from the settings' Save to
//   the filled drop-down, real window; target: at most 300 ms.
// Needs the release build, the built page, and tests/e2e's packages.
// "Process folder" alone: node ui/bench/filters.bench.mjs folder [rounds]
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from '../../tests/e2e/node_modules/selenium-webdriver/index.js';
import { makeRecording, python } from '../../tests/e2e/mitdb.mjs';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { appPath, root, startScreen, startWindow } from '../../tests/e2e/window.mjs';
import { startPage } from '../tests/flows/harness.mjs';
import { builtInFilters } from '../src/lib/filters/builtin.js';
import { loadNow, roundsLine } from './floors.mjs';

export const description = 'page cost of one progress event, 10,000 events in Chromium, in µs';

const EVENTS = 10000;
const invokeTool = path.join(root, 'build/release/bin/jvx-invoke');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const recent = (source, working, filter) => JSON.stringify({ ECG: { source: [source], working: [working], filter: filter ? [filter] : [] }, ACT: { source: [], working: [], filter: [] } });
// Every program the benchmark starts checks for updates on loopback only.
const loopbackUpdater = { QV_UPDATER_ENDPOINT: 'https://127.0.0.1:9/latest.json' };
const TZB_150 = builtInFilters.TZB[3];
const block = [...TZB_150.Frequency, ...TZB_150.Delay, ...TZB_150.Period, ...TZB_150.Filters];

// ---- progress events in Chromium ----

async function progressEventCost(runs) {
  const h = await startPage({ env: loopbackUpdater });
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
  return readdirSync(source)
    .filter((n) => n.endsWith('.HAT'))
    .sort()
    .map((n) => path.join(source, n));
}

// ---- CPU time by process ----

// A process's own CPU time and that of its children it has reaped, in ms;
// null once it is gone.
function cpuOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    const tick = 10; // USER_HZ is 100 on Linux
    return {
      ppid: Number(f[1]),
      own: (Number(f[11]) + Number(f[12])) * tick,
      children: (Number(f[13]) + Number(f[14])) * tick,
      comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')),
    };
  } catch {
    return null;
  }
}

// The window's processes: the program (started by the driver with
// --automation), its web process and the X server this benchmark started
// for it (startScreen's, a child of this process).
function windowProcesses(appBinary) {
  const pids = readdirSync('/proc')
    .filter((n) => /^\d+$/.test(n))
    .map(Number);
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
    if (cmd[0]?.endsWith('Xvfb') && cpuOf(pid)?.ppid === process.pid) found.xserver = pid;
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

// The command driver (jvx-invoke) in the window's data home (the filter
// folder lies in it), started once and answering one call a line; a run is
// timed from writing the call to its answer, as the window's run is timed
// from the click, so that neither side counts a start-up of its own.
function startDriverProcess(filterDir) {
  const dataHome = path.dirname(path.dirname(filterDir));
  const child = spawn(invokeTool, [], { stdio: ['pipe', 'pipe', 'ignore'], env: { ...process.env, ...loopbackUpdater, XDG_DATA_HOME: dataHome } });
  let out = '';
  let waiting = null;
  child.stdout.on('data', (d) => {
    out += d;
    for (;;) {
      const nl = out.indexOf('\n');
      if (nl < 0) break;
      const line = out.slice(0, nl);
      out = out.slice(nl + 1);
      if (!waiting || !(line.startsWith('{"ok"') || line.startsWith('{"err"'))) continue;
      const { resolve, reject, t0 } = waiting;
      waiting = null;
      const took = performance.now() - t0;
      if (line.startsWith('{"err"')) reject(new Error(line));
      else resolve(took);
    }
  });
  const call = (cmd, args) =>
    new Promise((resolve, reject) => {
      waiting = { resolve, reject, t0: performance.now() };
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  const stop = () =>
    new Promise((resolve) => {
      child.once('exit', resolve);
      child.stdin.end();
    });
  return { pid: child.pid, call, stop };
}

const buttonNamed = (driver, text) => driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
// Waits in the page, without polling from here: a WebDriver poll loop
// while a run goes would load the window's processes with its own calls.
const idle = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const busy = () => document.querySelector('[role="progressbar"]') !== null;
    if (!busy()) return done();
    const observer = new MutationObserver(() => {
      if (busy()) return;
      observer.disconnect();
      done();
    });
    observer.observe(document.body, { childList: true, subtree: true });
  `);

// In the page, once: window.qvFrames. start() begins following the
// rendering updates; shown() then resolves with performance.now() once the
// update that holds a change made before the call is done, which the
// engine is when it starts the next one. Its frame callback asks for the
// next one from inside the current update, before any other callback can,
// so it runs first in each update and `inUpdate` tells whether a change was
// made inside one; the message posted from it comes once that update is
// over. stop() ends it: a run is followed only near its end, since a frame
// callback in every frame would ask the engine for updates the page itself
// does not need. Also window.qvFolderCalls: the arguments of each
// "process_folder" call the page makes.
const installFrames = `
  if (!window.qvFrames) {
    const state = { on: false, inUpdate: false, waiters: [] };
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { state.inUpdate = false; };
    const tick = () => {
      state.inUpdate = true;
      channel.port2.postMessage(0);
      if (state.on || state.waiters.length) requestAnimationFrame(tick);
      const now = performance.now();
      for (const resolve of state.waiters.splice(0)) resolve(now);
    };
    const nextUpdate = () => new Promise((resolve) => state.waiters.push(resolve));
    window.qvFrames = {
      start() {
        if (state.on) return;
        state.on = true;
        requestAnimationFrame(tick);
      },
      stop() { state.on = false; },
      // Started late (at the change itself), a change made inside an update
      // is counted one update longer than it took.
      async shown() {
        this.start();
        if (!state.inUpdate) await nextUpdate();
        const now = await nextUpdate();
        this.stop();
        return now;
      },
    };
    window.qvFolderCalls = [];
    window.qvCallTimes = [];
    window.addEventListener('qv:invoke', (e) => {
      const call = JSON.parse(e.detail);
      window.qvCallTimes.push([call.cmd, performance.now()]);
      if (call.cmd === 'process_folder') window.qvFolderCalls.push(call.args);
    }, true);
  }
`;

// One window run of "Process folder", as a user meets it: from the click to
// the first rendering update that shows the final count ("N / N"), or the
// cleared text where the answer came before that count was drawn. With
// keys = true, keys typed into the id search while it runs are timed from
// their keydown to the next frame after their input. The script returns at
// once; the run's figures land in window.qvBenchRun.
const startWindowRun = `
  const keys = arguments[0];
  const progress = document.querySelector('[aria-label="Progress"]');
  let ended;
  const run = { keys: [], took: null, text: null, ended: new Promise((resolve) => (ended = resolve)) };
  window.qvBenchRun = run;
  const onKey = (e) => {
    const t0 = e.timeStamp;
    document.addEventListener('input', () => requestAnimationFrame(() => run.keys.push(performance.now() - t0)), { once: true, capture: true });
  };
  if (keys) document.addEventListener('keydown', onKey, true);
  let seen = false;
  window.qvCallTimes.length = 0;
  const marks = {};
  run.marks = marks;
  const finalCount = (text) => {
    const m = /^(\\d+) \\/ (\\d+)$/.exec(text);
    return m !== null && m[1] === m[2] && m[1] !== '0';
  };
  // The frames are followed from the last 2 % of the records on.
  const nearEnd = (text) => {
    const m = /^(\\d+) \\/ (\\d+)$/.exec(text);
    return m !== null && Number(m[1]) >= Number(m[2]) * 0.98;
  };
  const observer = new MutationObserver(() => {
    const text = progress.textContent;
    if (text !== '' && !seen) marks.firstText = performance.now() - t0;
    if (text !== '') seen = true;
    if (nearEnd(text)) window.qvFrames.start();
    if (finalCount(text) || (text === '' && seen)) {
      observer.disconnect();
      run.text = text;
      marks.end = performance.now() - t0;
      window.qvFrames.shown().then((now) => {
        document.removeEventListener('keydown', onKey, true);
        run.took = now - t0;
        ended();
      });
    }
  });
  observer.observe(progress, { childList: true, characterData: true, subtree: true });
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Process folder');
  const t0 = performance.now();
  run.t0 = t0;
  button.click();
`;

async function windowRun(driver, keys) {
  await driver.executeScript(startWindowRun, keys);
  let search = null;
  if (keys) {
    // Keys into the id search while it runs: from its first progress text
    // on, one after another (a run lasts about a second).
    await driver.wait(async () => driver.executeScript('return window.qvBenchRun.marks.firstText !== undefined'), 20000);
    await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click();
    search = await driver.findElement(By.css('input[aria-label="Search record IDs"]'));
    for (let k = 0; k < 5; k++) await search.sendKeys(String(k));
  }
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const run = window.qvBenchRun;
    run.ended.then(() => {
      const calls = window.qvCallTimes.map(([cmd, at]) => [cmd, at - run.t0]);
      done({ keys: run.keys, took: run.took, text: run.text, marks: run.marks, calls });
    });
  `);
  await idle(driver);
  if (search) {
    await search.clear().catch(() => {});
    await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click().catch(() => {});
  }
  return result;
}

const TURNS_PER_ROUND = 2;

// Where a window run's time went: to the page's process_folder call (its
// calls before it), from it to the first progress text and to the
// answer's text, and from that to the frame that shows it.
function phasesOf({ took, marks, calls }) {
  const at = calls.findIndex(([cmd]) => cmd === 'process_folder');
  const call = at >= 0 ? calls[at][1] : NaN;
  return {
    before: calls.slice(0, Math.max(at, 0)).map(([cmd]) => cmd),
    call,
    firstText: marks.firstText - call,
    answer: marks.end - call,
    frame: took - marks.end,
  };
}

// The command alone in the window: on the ACT tab, where no view listens
// to its progress (so no event reaches the page, nothing is drawn), the
// call sent to the window's bridge as the page sends it and timed in the
// page to its answer; by turns with the driver. What the window's process
// costs a run apart from the page's part in it.
const bareCall = `
  const [args, done] = arguments;
  const id = 1e9 + Math.floor(Math.random() * 1e6);
  const t0 = performance.now();
  const onReply = (e) => {
    const text = e.detail;
    if (!text.includes('"id":' + id)) return;
    window.removeEventListener('qv:reply', onReply);
    done({ took: performance.now() - t0, ok: text.includes('"ok":true') });
  };
  window.addEventListener('qv:reply', onReply);
  window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id, cmd: 'process_folder', args }) }));
`;
async function bareCommandFigures(driver, invoker, args, turns = 6) {
  await (await driver.findElement(By.xpath('//*[@role="tab" and normalize-space()="ACT"]'))).click();
  await driver.wait(async () => (await driver.findElements(By.css('[aria-label="Progress"]'))).length === 0, 20000);
  const bare = [];
  const direct = [];
  const loadStart = loadNow();
  for (let r = 0; r < turns; r++) {
    for (const side of r % 2 ? ['driver', 'window'] : ['window', 'driver']) {
      if (side === 'driver') {
        direct.push(await invoker.call('process_folder', args));
        continue;
      }
      const result = await driver.executeAsyncScript(bareCall, args);
      if (!result.ok) throw new Error('the bare process_folder call failed');
      bare.push(result.took);
    }
  }
  const ratios = bare.map((t, i) => t / direct[i]);
  console.log(
    `  the command alone in the window (ACT tab, no listener), ${turns} runs each by turns: window median ${ms(median(bare))}, driver median ${ms(median(direct))}, ratio of medians ${(median(bare) / median(direct)).toFixed(3)}, per-turn median ${median(ratios).toFixed(3)}; load average ${loadStart.toFixed(2)} at the start, ${loadNow().toFixed(2)} at the end`,
  );
  console.log(`    window runs: ${bare.map((t) => t.toFixed(0)).join(', ')} ms; driver runs: ${direct.map((t) => t.toFixed(0)).join(', ')} ms`);
}

export async function processFolderFigures(rounds = 5) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-filters-'));
  const source = path.join(home, 'rec');
  const working = path.join(home, 'work');
  mkdirSync(source, { recursive: true });
  mkdirSync(working, { recursive: true });
  const hatFiles = folderOf1000(source);
  // The window fills a 1920 x 1080 screen of its own.
  const screen = await startScreen(1920, 1080);
  try {
    const session = await startWindow({
      env: { ...loopbackUpdater, DISPLAY: screen.display },
      prepare: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders.json'), recent(source, working));
      },
    });
    let invoker = null;
    try {
      const { driver } = session;
      await driver.manage().setTimeouts({ script: 600000 });
      await driver.wait(async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0, 60000);
      await driver.executeScript(installFrames);
      const first = hatFiles[0];
      await chooseFile(driver, '.HAT file', first);
      await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 20000);
      await (await buttonNamed(driver, 'Load Record')).click();
      await driver.wait(async () => (await driver.findElements(By.css('table[aria-label="Statistics"]'))).length === 1, 60000);
      await idle(driver);
      // A first run makes the record files, so every timed run finds them;
      // its arguments are the page's own, which the driver's runs take.
      await (await buttonNamed(driver, 'Process folder')).click();
      await idle(driver);
      const calls = await driver.executeScript('return window.qvFolderCalls');
      if (calls.length !== 1) throw new Error(`the page made ${calls.length} process_folder calls`);
      const args = calls[0];
      if (args.hatFiles.length !== hatFiles.length) throw new Error(`the page sent ${args.hatFiles.length} HAT files`);
      invoker = startDriverProcess(args.filterDir);

      const windowTimes = [];
      const driverTimes = [];
      const windowCpu = [];
      const windowPhases = [];
      const driverCpu = [];
      const ends = [];
      const procs = windowProcesses(appPath);
      const driverProcs = { program: invoker.pid };
      const runs = rounds * TURNS_PER_ROUND;
      const loadStart = loadNow();
      // By turns, the driver first in every other turn: a round is
      // window, driver, driver, window or the other way round.
      for (let r = 0; r < runs; r++) {
        const driverFirst = (r + Math.floor(r / TURNS_PER_ROUND)) % 2 === 1;
        for (const side of driverFirst ? ['driver', 'window'] : ['window', 'driver']) {
          if (side === 'window') {
            const before = cpuSnapshot(procs);
            const result = await windowRun(driver, false);
            windowCpu.push(cpuSpent(before, cpuSnapshot(procs)));
            windowTimes.push(result.took);
            windowPhases.push(phasesOf(result));
            ends.push(result.text === '' ? 'cleared' : 'count');
          } else {
            const before = cpuSnapshot(driverProcs);
            driverTimes.push(await invoker.call('process_folder', args));
            driverCpu.push(cpuSpent(before, cpuSnapshot(driverProcs)));
          }
        }
      }
      const loadEnd = loadNow();
      const roundRatios = [];
      roundRatios.medians = [];
      for (let k = 0; k < rounds; k++) {
        const part = (xs) => median(xs.slice(k * TURNS_PER_ROUND, (k + 1) * TURNS_PER_ROUND));
        roundRatios.medians.push([part(windowTimes), part(driverTimes)]);
        roundRatios.push(part(windowTimes) / part(driverTimes));
      }
      const keyRun = await windowRun(driver, true);
      const keys = keyRun.keys;
      const w = median(windowTimes);
      const d = median(driverTimes);
      const ratios = windowTimes.map((t, i) => t / driverTimes[i]);
      console.log(
        `  Process folder, 1,000 records, ${runs} runs each by turns in ${rounds} rounds, from the click to the frame that shows the end; floor: jvx-invoke's process_folder with the page's arguments, from the call to its answer`,
      );
      console.log(
        `    window median ${ms(w)}, driver median ${ms(d)}: ratio of medians ${(w / d).toFixed(3)} (aim at most 1.05), per-turn ratios median ${median(ratios).toFixed(3)}, max ${Math.max(...ratios).toFixed(3)}; load average ${os
          .loadavg()
          .map((l) => l.toFixed(1))
          .join(' ')}`,
      );
      console.log(`  ${roundsLine('Process folder, window against the driver', roundRatios, 1.05, loadStart, loadEnd)}`);
      console.log(`    the page's arguments: ${args.hatFiles.length} HAT files, filter ${JSON.stringify(args.filter.Title)} (ID ${args.filter.ID})`);
      console.log(
        `    window runs: ${windowTimes.map((t) => t.toFixed(0)).join(', ')} ms (ended on: ${ends.join(', ')}); driver runs: ${driverTimes.map((t) => t.toFixed(0)).join(', ')} ms`,
      );
      const phase = (k) => median(windowPhases.map((p) => p[k]).filter((v) => Number.isFinite(v))).toFixed(0);
      console.log(
        `    window phases, medians: click to the process_folder call ${phase('call')} ms (the page's calls before it: ${windowPhases[0].before.join(', ')}), call to the first progress text ${phase('firstText')} ms, to the answer's cleared text ${phase('answer')} ms, then to the frame that shows it ${phase('frame')} ms`,
      );
      console.log(`    CPU per run, medians in ms: window ${cpuLine(windowCpu)}; driver ${cpuLine(driverCpu)}`);
      if (keys.length === 0) {
        console.log('  key presses during one more run: none reached the page before the run ended');
      } else {
        console.log(`  key presses during one more run, keydown to the next frame: ${keys.length} presses, median ${ms(median(keys))}, max ${ms(Math.max(...keys))} (aim within 50 ms)`);
        console.log(
          `    each: ${[...keys]
            .sort((a, b) => a - b)
            .map((k) => k.toFixed(0))
            .join(', ')} ms`,
        );
      }
      await bareCommandFigures(driver, invoker, args);
    } finally {
      if (invoker) await invoker.stop();
      await session.stop();
    }
  } finally {
    await screen.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const hrfText = (i) => `ID=${i}\nTitle=hrf ${i}\nFrequency=${block.slice(0, 2)}\nDelay=${block.slice(2, 4)}\nPeriod=${block.slice(4, 7)}\nFilters=${block.slice(7)}\n`;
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
      env: loopbackUpdater,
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
    await processFolderFigures();
  }
  for (const line of windowRuns) console.log(`  ${line}`);
  return { unit: 'µs', samples };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url) && process.argv[2] === 'folder') {
  await processFolderFigures(Number(process.argv[3] || 5));
}
