// Long ECG records in the real window as the user meets them (real
// native side, real transfer of the answer into the web view): a window of
// 1920x1080 (an X screen of that size of its own), a source folder of two
// recordings of one record of 2,160,000 samples each (600 Hz for an hour,
// the recording of long-record.bench.mjs), each processed once by the
// command driver with its logger's built-in filter, so that it carries a
// band-pass series and computer peaks. The two are loaded by turns, each
// load replacing one hour-long record by the other: its .HAT file chosen
// in the picker, then a click on "Load Record" through the driver (the
// pointer's events as the window sends them). Measured for each load:
// - from the click to both charts' first drawn frame;
// - the longest gap between two drawn frames from the click to the frame
//   after both charts are on screen (this engine reports no long tasks:
//   requestAnimationFrame marks every frame the page draws);
// - where the longest gap began, after the click;
// - the window's web process: its resident size before the first load
//   (VmRSS) and its peak resident size over each load (VmHWM, set back to
//   the resident size after each step, choosing a file or loading it, so
//   that each step's own peak shows); the largest peak of the loads by
//   turns (five by default: `--runs`) is the figure to hold under 350 MiB.
// The machine's load (/proc/loadavg) is printed at the start and the end.
// Needs the release build and the built page:
//   node ui/bench/run.mjs long-record-window
// (QV_LONG_SAMPLES sets another record length, for a quick look; with
// QV_TRACE set, the web process's resident and anonymous MiB every 25 ms of
// each load are printed as ms:resident/anonymous; with QV_BREAKDOWN set,
// what the web process holds resident after each load, by mapping: see
// residentBreakdown)
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { By } from '../../tests/e2e/node_modules/selenium-webdriver/index.js';
import { invokeAll } from '../../tests/e2e/mitdb.mjs';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { startScreen, startWindow } from '../../tests/e2e/window.mjs';
import { findBuiltInFilter } from '../src/lib/filters/builtin.js';
import { median } from './floors.mjs';
import { loopbackUpdates } from '../../tests/loopback-updates.mjs';
import { FREQUENCY, SAMPLES, writeHat } from './long-record.bench.mjs';

export const description = `real window at 1920x1080: Load Record of two ${SAMPLES.toLocaleString('en')}-sample records by turns, from the click to both charts drawn`;

const RECORDINGS = ['L', 'M'];

// In the page, before the click: marks every frame from the click on until
// the frame after the one that shows both charts. window.__qvLoadTimed
// resolves to {total, longestGap} in ms.
const armLoad = function () {
  const frames = [window.qvNextChartFrame('ecg-main'), window.qvNextChartFrame('ecg-side')];
  let drawnAt = null;
  Promise.all(frames).then((at) => (drawnAt = Math.max(...at)));
  let t0 = null;
  let last = 0;
  let longestGap = 0;
  let gapAfter = 0;
  const onPress = () => {
    if (t0 !== null) return;
    t0 = last = performance.now();
  };
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('mousedown', onPress, true);
  window.__qvLoadTimed = new Promise((resolve) => {
    const tick = (now) => {
      if (t0 !== null) {
        if (now - last > longestGap) {
          longestGap = now - last;
          gapAfter = last - t0;
        }
        last = now;
        if (drawnAt !== null && now > drawnAt) {
          window.removeEventListener('pointerdown', onPress, true);
          window.removeEventListener('mousedown', onPress, true);
          return resolve({ total: drawnAt - t0, longestGap, gapAfter });
        }
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
};

// The web processes started for the session's home (their environment
// names it), with their resident and peak resident sizes in bytes.
function webProcesses(home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'latin1');
      const kib = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0) * 1024;
      out.push({ pid, resident: kib('VmRSS'), peak: kib('VmHWM') });
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return out;
}

// What process `pid` holds resident, in MiB, from its smaps: the
// libraries' pages (file-backed, their own copies on write apart), the
// anonymous memory (the script engine's heaps, the allocator's arenas,
// the canvases), the main heap of the system's allocator, and the largest
// anonymous mappings (where the engine's heaps and typed arrays lie).
function residentBreakdown(pid) {
  const maps = [];
  let map = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'latin1').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      map = { size: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 2 ** 20, name: head[3], rss: 0, anon: 0 };
      maps.push(map);
      continue;
    }
    const field = /^(Rss|Anonymous):\s+(\d+) kB/.exec(line);
    if (field && map) map[field[1] === 'Rss' ? 'rss' : 'anon'] += Number(field[2]) / 1024;
  }
  const sum = (list, key) => list.reduce((total, m) => total + m[key], 0);
  const files = maps.filter((m) => m.name.startsWith('/'));
  const heap = maps.filter((m) => m.name === '[heap]');
  const anonymous = maps.filter((m) => m.name === '');
  const byFile = new Map();
  for (const m of files) byFile.set(path.basename(m.name), (byFile.get(path.basename(m.name)) ?? 0) + m.rss - m.anon);
  const largestFiles = [...byFile].sort((a, b) => b[1] - a[1]).slice(0, 4);
  const largestAnonymous = [...anonymous].sort((a, b) => b.rss - a.rss).slice(0, 4);
  const f = (v) => v.toFixed(1);
  return (
    `files ${f(sum(files, 'rss') - sum(files, 'anon'))} (${largestFiles.map(([name, rss]) => `${name} ${f(rss)}`).join(', ')}), ` +
    `anonymous ${f(sum(anonymous, 'rss') + sum(files, 'anon'))} (largest mappings ${largestAnonymous.map((m) => `${f(m.rss)} of ${m.size.toFixed(0)}`).join(', ')}), heap ${f(sum(heap, 'rss'))}`
  );
}

const loadLine = () => readFileSync('/proc/loadavg', 'latin1').trim();

const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / 2 ** 20).toFixed(0)} MiB`;

// The two recordings in `home`'s source folder, each processed into the
// working folder in it: {rec, work, hats}.
function writeRecordings(home, dataDir) {
  const rec = path.join(home, 'rec');
  const work = path.join(rec, 'work');
  mkdirSync(work, { recursive: true });
  const filter = findBuiltInFilter('TZK100', FREQUENCY);
  // The filter program runs only from the data folder's filter folder.
  const filterDir = path.join(dataDir, 'filter_files');
  mkdirSync(filterDir, { recursive: true });
  writeFileSync(path.join(filterDir, 'filter.jvx.filters.v1'), Buffer.from([...filter.Frequency, ...filter.Delay, ...filter.Period, ...filter.Filters]));
  const hats = RECORDINGS.map((name) => {
    const hat = path.join(rec, `${name}.HAT`);
    writeHat(hat);
    invokeAll(
      [
        { cmd: 'get_ecg_from_file', args: { hatFile: hat, workingDir: work } },
        { cmd: 'process_file', args: { recordCount: 1, filter, filterDir, protobufPath: path.join(work, `${name}.protobuf`) } },
      ],
      { dataDir },
    );
    return hat;
  });
  writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [rec], working: [work], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
  return { rec, work, hats };
}

export async function run({ runs = 5 } = {}) {
  const loadAtStart = loadLine();
  let hats;
  const screen = await startScreen(1920, 1080);
  let session;
  try {
    session = await startWindow({
      env: { DISPLAY: screen.display, ...loopbackUpdates },
      prepare: ({ home, dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        hats = writeRecordings(home, dataDir).hats;
      },
    });
    const { driver, home } = session;
    await driver.manage().setTimeouts({ script: 300000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 60000);
    const size = await driver.executeScript('return [innerWidth, innerHeight]');
    let before = null;
    const loads = [];
    // The peak of each step (choosing the file, loading it): VmHWM read and
    // set back after each.
    const steps = [];
    const stepPeak = (name) => {
      if (!before) return;
      const now = webProcesses(home);
      steps.push({ name, peak: Math.max(0, ...now.map((p) => p.peak)), resident: now.reduce((sum, p) => sum + p.resident, 0) });
      for (const { pid } of now) writeFileSync(`/proc/${pid}/clear_refs`, '5');
    };
    const loadButton = () => driver.findElement(By.xpath('//button[normalize-space()="Load Record"]'));
    for (let i = 0; i <= runs; i++) {
      // The other recording chosen as the user would, then its ids read.
      await chooseFile(driver, '.HAT file', hats[i % 2]);
      await driver.wait(() => driver.executeScript('return document.querySelector(\'button[aria-label="Record ID"]\')?.textContent.trim() === "1"'), 120000);
      if (!before) {
        before = webProcesses(home);
        // The peak from here on: writing 5 to clear_refs sets VmHWM back to VmRSS.
        for (const { pid } of before) writeFileSync(`/proc/${pid}/clear_refs`, '5');
      } else stepPeak(`choose ${i}`);
      await driver.executeScript(armLoad);
      const trace = [];
      const pids = before.map((p) => p.pid);
      const t0 = performance.now();
      const sampler = process.env.QV_TRACE
        ? setInterval(() => {
            for (const pid of pids) {
              try {
                const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
                const mibOf = (name) => (Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(rollup)?.[1] ?? 0) / 1024).toFixed(0);
                trace.push(`${(performance.now() - t0).toFixed(0)}:${mibOf('Rss')}/${mibOf('Anonymous')}`);
              } catch {
                // gone meanwhile
              }
            }
          }, 25)
        : null;
      await (await loadButton()).click();
      loads.push(await driver.executeAsyncScript('window.__qvLoadTimed.then(arguments[arguments.length - 1])'));
      stepPeak(`load ${i}`);
      if (process.env.QV_BREAKDOWN) for (const pid of pids) console.log(`resident after load ${i}, MiB: ${residentBreakdown(pid)}`);
      if (sampler) {
        clearInterval(sampler);
        console.log(`trace ${i}: ${trace.join(' ')}`);
      }
      const shown = await driver.executeScript('return document.querySelector(\'[role="combobox"][aria-label=".HAT file"]\').dataset.value');
      if (shown !== hats[i % 2]) throw new Error(`load ${i} shows ${shown}`);
    }
    const info = await driver.executeScript("return [window.qvChartInfo('ecg-main'), window.qvChartInfo('ecg-side')]");
    if (info[0].x.max !== SAMPLES) throw new Error(`the main chart shows ${JSON.stringify(info[0].x)}`);
    const processes = webProcesses(home);
    const peak = Math.max(0, ...processes.map((p) => p.peak), ...steps.map((s) => s.peak));
    const [first, ...again] = loads;
    console.log(
      `Long records by turns, real window ${size.join('x')} (screen 1920x1080), two recordings of ${SAMPLES.toLocaleString('en')} samples at ${FREQUENCY} Hz with band-pass, from the click, load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(' ')}:`,
    );
    console.log(`  first Load Record: both charts drawn ${ms(first.total)}, longest frame gap ${ms(first.longestGap)}`);
    console.log(
      `  Load Record of the other recording, ${runs} loads: both charts drawn median ${ms(median(again.map((r) => r.total)))}; longest frame gap median ${ms(median(again.map((r) => r.longestGap)))}, max ${ms(Math.max(...again.map((r) => r.longestGap)))} (aim: none over 200 ms)`,
    );
    console.log(`    longest gaps: ${loads.map((r) => ms(r.longestGap)).join(', ')}`);
    console.log(`    each from (after the click): ${loads.map((r) => ms(r.gapAfter)).join(', ')}; both charts drawn: ${loads.map((r) => ms(r.total)).join(', ')}`);
    const resident = before.reduce((sum, p) => sum + p.resident, 0);
    console.log(
      `  points drawn: main ${info[0].drawnPoints}, side ${info[1].drawnPoints}; web process resident before the loads ${mib(resident)}, peak over the loads ${mib(peak)} (aim: at most 350 MiB; ${processes.length} process(es))`,
    );
    console.log(`    peak, resident after each step: ${steps.map((s) => `${s.name} ${mib(s.peak)}, ${mib(s.resident)}`).join('; ')}`);
    const loadPeaks = steps.filter((s) => s.name.startsWith('load ')).map((s) => s.peak);
    const [firstPeak, ...byTurns] = loadPeaks;
    console.log(
      `  web process peak of each load: the first ${mib(firstPeak)}; the ${byTurns.length} by turns ${byTurns.map(mib).join(', ')}; the largest of the ${byTurns.length}: ${mib(Math.max(...byTurns))} (aim: at most 350 MiB)`,
    );
    console.log(`  /proc/loadavg at the start: ${loadAtStart}; at the end: ${loadLine()}`);
    return { unit: 'ms', samples: again.map((r) => r.total) };
  } finally {
    if (session) await session.stop();
    await screen.stop();
  }
}
