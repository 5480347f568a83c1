// A long ECG record in Chromium (the page-flow harness, real native side):
// one record of 2,160,000 samples (600 Hz for an hour), answered with a
// band-pass series of the same length and a computer peak every 360
// samples, one in twenty rejected. Measured:
// - Load Record to both charts' first drawn frame (the recording read
//   included), then the same record loaded again RUNS times (the read of
//   the record only);
// - for each load, from the answer's arrival in the page to both frames,
//   and the longest task from the answer on (PerformanceObserver
//   'longtask'), with and without the task that delivers the answer;
// - a wheel-zoom step and a reset on the long record, to the first frame;
// - the peak resident size of the page's renderer process (VmHWM) and the
//   script heap in use after the loads.
// Needs the release build (QV_APP) and the built page:
//   node ui/bench/long-record.bench.mjs [runs]
// (QV_LONG_SAMPLES sets another record length, for a quick look)
// or node ui/bench/run.mjs long-record (its summary: the loads again).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pickFile } from '../tests/flows/file-picker.mjs';
import { hatHeader } from '../tests/flows/recordings.mjs';
import { median } from './floors.mjs';

export const description = 'a 2,160,000-sample ECG record in Chromium: Load Record to both charts drawn';

export const SAMPLES = Number(process.env.QV_LONG_SAMPLES || 2160000);
export const FREQUENCY = 600;
const PEAK_EVERY = 360;
const MAIN = 'ecg-main';
const SIDE = 'ecg-side';

const pad = (n, w = 2) => String(n).padStart(w, '0');
// A spike every PEAK_EVERY samples over a slow wave and a little
// deterministic noise, in 10 bit.
const value = (s) => 480 + Math.round(40 * Math.sin(s / 900)) + (s % PEAK_EVERY < 4 ? 350 : 0) + ((s * 7) % 13);

export function writeHat(file) {
  const parts = [hatHeader('L', FREQUENCY)];
  const chunk = [];
  for (let s = 0; s < SAMPLES; s++) {
    const ms = Math.floor((s * 1000) / FREQUENCY);
    const sec = Math.floor(ms / 1000);
    chunk.push(`1\t04.03.24 ${pad(9 + Math.floor(sec / 3600))}:${pad(Math.floor(sec / 60) % 60)}:${pad(sec % 60)},${pad(ms % 1000, 3)}\t${value(s)}\n`);
    if (chunk.length === 100000) parts.push(chunk.splice(0).join(''));
  }
  parts.push(chunk.join(''));
  writeFileSync(file, parts.join(''));
}

const PC = Array.from({ length: Math.floor(SAMPLES / PEAK_EVERY) }, (_, k) => k * PEAK_EVERY + 1 + 14);
const REJECTS = PC.filter((_, k) => k % 20 === 7);

// Runs in the page: the next load's times, from the call to the frames.
async function timeLoad(start) {
  const frames = [window.qvNextChartFrame('ecg-main'), window.qvNextChartFrame('ecg-side')];
  let answerAt = null;
  const onReply = (e) => {
    if (typeof e.detail === 'string' && e.detail.length > 1000000) answerAt = e.timeStamp;
  };
  window.addEventListener('qv:reply', onReply);
  const tasks = [];
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((t) => ({ start: t.startTime, duration: t.duration }))));
  observer.observe({ type: 'longtask' });
  const t0 = performance.now();
  start();
  const at = Math.max(...(await Promise.all(frames)));
  // The frame's own task ends after the draw hook: one more task to see it.
  await new Promise((resolve) => setTimeout(resolve, 300));
  observer.disconnect();
  window.removeEventListener('qv:reply', onReply);
  const after = tasks.filter((t) => answerAt !== null && t.start + t.duration >= answerAt);
  return {
    total: at - t0,
    afterAnswer: answerAt === null ? null : at - answerAt,
    longestTask: after.reduce((m, t) => Math.max(m, t.duration), 0),
    // The page's own work: the task that delivers the answer (the
    // harness's transfer into the page, begun before it) left out.
    longestOwnTask: after.filter((t) => t.start >= answerAt).reduce((m, t) => Math.max(m, t.duration), 0),
  };
}

async function timeSteps(runs) {
  const info = (name) => window.qvChartInfo(name);
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const canvas = document.querySelector('canvas[aria-label="Main chart"]');
  const a = info('ecg-main').area;
  const x = a.left + (a.right - a.left) * 0.4;
  const y = (a.top + a.bottom) / 2;
  const out = { wheel: [], reset: [] };
  const reset = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Reset zoom');
  for (let i = 0; i < runs; i++) {
    await frame();
    let next = window.qvNextChartFrame('ecg-main');
    let t0 = performance.now();
    canvas.dispatchEvent(new WheelEvent('wheel', { clientX: x, clientY: y, deltaY: -100, bubbles: true, cancelable: true }));
    out.wheel.push((await next) - t0);
    await frame();
    next = window.qvNextChartFrame('ecg-main');
    t0 = performance.now();
    reset.click();
    out.reset.push((await next) - t0);
  }
  return { ...out, drawnPoints: info('ecg-main').drawnPoints, heap: performance.memory ? performance.memory.usedJSHeapSize : null };
}

function peakResident(browserDir, processesNaming) {
  let peak = 0;
  for (const pid of processesNaming(browserDir)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer')) continue;
      const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (m) peak = Math.max(peak, Number(m[1]) * 1024);
    } catch {
      // gone meanwhile
    }
  }
  return peak;
}

const ms = (v) => (v === null ? 'n/a' : `${v.toFixed(0)} ms`);

// The recording of one long record in `home`: its source folder, a working
// folder in it and the HAT file.
export function writeRecording(home) {
  const rec = path.join(home, 'rec');
  const work = path.join(rec, 'work');
  mkdirSync(work, { recursive: true });
  const hat = path.join(rec, 'L.HAT');
  writeHat(hat);
  return { rec, work, hat };
}

export async function run({ runs = 5 } = {}) {
  const { startPage, processesNaming } = await import('../tests/flows/harness.mjs');
  let hat;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      const { rec, work, hat: file } = writeRecording(home);
      hat = file;
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [rec], working: [work], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
    },
    intercept: (harness) => {
      harness.answer('get_record', async (_args, { forward }) => {
        const outcome = await forward();
        if (!outcome.ok) throw new Error(outcome.error);
        const record = JSON.parse(outcome.value);
        record.bandpass = record.ecg.map((v, s) => v - 480 - Math.round(40 * Math.sin(s / 900)));
        record.rPoints = { ...record.rPoints, pc: PC, rejects: REJECTS };
        return JSON.stringify(record);
      });
    },
  });
  try {
    const page = h.page;
    await page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 60000 });
    await pickFile(page, '.HAT file', hat, 60000);
    await h.waitForCall('get_ids_from_hat', { answered: true });
    const load = () =>
      Promise.race([
        page.evaluate(`(${timeLoad})(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Load Record').click())`),
        new Promise((_, reject) => setTimeout(() => reject(new Error(`no charts drawn within 120 s: ${JSON.stringify(h.problems).slice(0, 3000)}`)), 120000).unref()),
      ]);
    const first = await load();
    const again = [];
    for (let i = 0; i < runs; i++) again.push(await load());
    const info = await page.evaluate(([m, s]) => [window.qvChartInfo(m), window.qvChartInfo(s)], [MAIN, SIDE]);
    if (info[0].x.max !== SAMPLES) throw new Error(`the main chart shows ${JSON.stringify(info[0].x)}`);
    const steps = await page.evaluate(`(${timeSteps})(${runs})`);
    const resident = peakResident(h.browserDir, processesNaming);

    console.log(
      `Long record, Chromium (headless), ${SAMPLES.toLocaleString('en')} samples at ${FREQUENCY} Hz with band-pass, load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(' ')}:`,
    );
    console.log(
      `  first Load Record (recording read included): ${ms(first.total)}; answer to both charts drawn ${ms(first.afterAnswer)}; longest task after the answer ${ms(first.longestTask)}, of those begun after it ${ms(first.longestOwnTask)}`,
    );
    console.log(
      `  Load Record again, median of ${runs}: ${ms(median(again.map((r) => r.total)))}; answer to both charts drawn ${ms(median(again.map((r) => r.afterAnswer)))}; longest task after the answer: median ${ms(median(again.map((r) => r.longestTask)))}, max ${ms(Math.max(...again.map((r) => r.longestTask)))}; of those begun after it: median ${ms(median(again.map((r) => r.longestOwnTask)))}, max ${ms(Math.max(...again.map((r) => r.longestOwnTask)))}`,
    );
    console.log(`  points drawn: main ${info[0].drawnPoints}, side ${info[1].drawnPoints} (of ${SAMPLES.toLocaleString('en')} samples each)`);
    console.log(`  wheel-zoom step: median ${ms(median(steps.wheel))}; "Reset zoom": median ${ms(median(steps.reset))}`);
    console.log(`  renderer peak resident size ${(resident / 2 ** 20).toFixed(0)} MiB; script heap in use ${steps.heap === null ? 'n/a' : `${(steps.heap / 2 ** 20).toFixed(0)} MiB`}`);
    return { unit: 'ms', samples: again.map((r) => r.total) };
  } finally {
    await h.close();
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await run({ runs: Number(process.argv[2] || 5) });
}
