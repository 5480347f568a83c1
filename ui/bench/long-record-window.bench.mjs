// A long ECG record in the real window (real native side, real transfer of
// the answer into the web view): one record of 2,160,000 samples (600 Hz for
// an hour, the recording of long-record.bench.mjs), processed once by the
// command driver with its logger's built-in filter, so it carries a
// band-pass series and computer peaks. Measured for Load Record, the first
// time and RUNS times again:
// - from the click to both charts' first drawn frame;
// - the longest gap between two drawn frames from the click to the frame
//   after both charts are on screen (this engine reports no long tasks:
//   requestAnimationFrame marks every frame the page draws);
// - the window's web process: its resident size before the first load
//   (VmRSS) and its peak resident size over the loads (VmHWM, set back to
//   the resident size before them).
// Needs the release build and the built page:
//   node ui/bench/run.mjs long-record-window
// (QV_LONG_SAMPLES sets another record length, for a quick look)
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { invokeAll } from '../../tests/e2e/mitdb.mjs';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { startWindow } from '../../tests/e2e/window.mjs';
import { findBuiltInFilter } from '../src/lib/filters/builtin.js';
import { median } from './floors.mjs';
import { FREQUENCY, SAMPLES, writeRecording } from './long-record.bench.mjs';

export const description = `real window: Load Record of a ${SAMPLES.toLocaleString('en')}-sample record to both charts drawn`;

// In the page: clicks Load Record and marks every frame until the frame
// after the one that shows both charts. Answers {total, longestGap} in ms.
const timeLoad = function (done) {
  const frames = [window.qvNextChartFrame('ecg-main'), window.qvNextChartFrame('ecg-side')];
  let drawnAt = null;
  Promise.all(frames).then((at) => (drawnAt = Math.max(...at)));
  const t0 = performance.now();
  let last = t0;
  let longestGap = 0;
  const tick = (now) => {
    longestGap = Math.max(longestGap, now - last);
    last = now;
    if (drawnAt !== null && now > drawnAt) return done({ total: drawnAt - t0, longestGap });
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Load Record').click();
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

const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / 2 ** 20).toFixed(0)} MiB`;

export async function run({ runs = 5 } = {}) {
  let hat;
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      const { rec, work, hat: file } = writeRecording(home);
      hat = file;
      const filter = findBuiltInFilter('TZK100', FREQUENCY);
      // The filter program runs only from the data folder's filter folder.
      const filterDir = path.join(dataDir, 'filter_files');
      mkdirSync(filterDir, { recursive: true });
      writeFileSync(path.join(filterDir, 'filter.jvx.filters.v1'), Buffer.from([...filter.Frequency, ...filter.Delay, ...filter.Period, ...filter.Filters]));
      invokeAll(
        [
          { cmd: 'get_ecg_from_file', args: { hatFile: hat, workingDir: work } },
          { cmd: 'process_file', args: { recordCount: 1, filter, filterDir, protobufPath: path.join(work, 'L.protobuf') } },
        ],
        { dataDir },
      );
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        path.join(dataDir, 'recentFolders.json'),
        JSON.stringify({ ECG: { source: [rec], working: [work], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
      );
    },
  });
  try {
    const { driver, home } = session;
    await driver.manage().setTimeouts({ script: 300000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 60000);
    // The file chosen as the user would, then its ids read.
    await chooseFile(driver, '.HAT file', hat);
    await driver.wait(() => driver.executeScript('return document.querySelector(\'button[aria-label="Record ID"]\')?.textContent.trim() === "1"'), 120000);
    const before = webProcesses(home);
    // The peak from here on: writing 5 to clear_refs sets VmHWM back to VmRSS.
    for (const { pid } of before) writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const loads = [];
    for (let i = 0; i <= runs; i++) loads.push(await driver.executeAsyncScript(timeLoad));
    const info = await driver.executeScript("return [window.qvChartInfo('ecg-main'), window.qvChartInfo('ecg-side')]");
    if (info[0].x.max !== SAMPLES) throw new Error(`the main chart shows ${JSON.stringify(info[0].x)}`);
    const processes = webProcesses(home);
    const peak = Math.max(0, ...processes.map((p) => p.peak));
    const [first, ...again] = loads;
    console.log(`Long record, real window, ${SAMPLES.toLocaleString('en')} samples at ${FREQUENCY} Hz with band-pass, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}:`);
    console.log(`  first Load Record: both charts drawn ${ms(first.total)}, longest frame gap ${ms(first.longestGap)}`);
    console.log(
      `  Load Record again, median of ${runs}: both charts drawn ${ms(median(again.map((r) => r.total)))}; longest frame gap median ${ms(median(again.map((r) => r.longestGap)))}, max ${ms(Math.max(...again.map((r) => r.longestGap)))}`,
    );
    const resident = before.reduce((sum, p) => sum + p.resident, 0);
    console.log(`  points drawn: main ${info[0].drawnPoints}, side ${info[1].drawnPoints}; web process resident before the loads ${mib(resident)}, peak over the loads ${mib(peak)} (${processes.length} process(es))`);
    return { unit: 'ms', samples: again.map((r) => r.total) };
  } finally {
    await session.stop();
  }
}
