// The ECG charts on a 1,500-sample record with its band-pass series (the
// MIT-BIH logger recording, its records processed by the command driver),
// in Chromium (the page-flow harness, real native side) and in the real
// window (WebKitWebDriver, under Xvfb when there is no display). Each step
// is timed from the user's action to the end of the first rendering update
// that holds the charts' first drawn frame after it (floors.mjs), not to the
// end of its 200 ms animation:
// - createGraph of both charts (the swap, which runs it);
// - a click that marks or unmarks a sample (pointer and mouse events and
//   the click, as the engine sends them), to the main chart redrawn and to
//   both, beside both bare charts redrawn as well;
// - one wheel-zoom step; "Reset zoom"; the axis switch; the median toggle;
// - the next-record key to both charts drawn, same recording.
// The next-record key, the click and the wheel step have their floors
// beside them, measured right after each run of the step (floors.mjs).
// Median, min and p95 of RUNS each (100 by default), with the load
// average; each step with an aim also cut into five rounds by turns
// (floors.mjs, roundRatios), every round's ratio printed with their median.
// Needs the release build (QV_APP, jvx-invoke), the built page and
// tests/e2e's packages:
//   node ui/bench/ecg-chart.bench.mjs [runs] [chromium|window ...] [--only step,...]
// (--only: those steps alone, e.g. wheel,nextRecord).
// or through run.mjs (both environments; its summary is Chromium's
// createGraph).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { prepareRecording, recentFoldersFile } from '../../tests/e2e/mitdb.mjs';
import { installScript, loadAverage, loadNow, roundRatios, roundsLine, stepLines } from './floors.mjs';

export const description = 'ECG charts: createGraph of both charts in Chromium, to the frame on screen';

const MAIN = 'ecg-main';
const SIDE = 'ecg-side';

// Runs in the page, with record 1 loaded, both charts built and qvBench
// installed. Answers {step: [ms, ...], floors: {step: {floor: [ms, ...]}}};
// with `only` (a list of step keys) the other steps are left out.
async function measureInPage(runs, only) {
  const want = (step) => !only || only.includes(step);
  const bench = window.qvBench;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const info = (name) => window.qvChartInfo(name);
  // Nothing moving on either chart, and one quiet frame.
  const still = async () => {
    for (let i = 0; i < 600; i++) {
      const a = info('ecg-main');
      const b = info('ecg-side');
      if (a && b && !a.animating && !b.animating) {
        await frame();
        return;
      }
      await frame();
    }
    throw new Error('the charts did not come to rest');
  };
  // Where the run is, for a report when it does not come to an end.
  const timeTo = async (step, names, act) => {
    window.__qvBenchStep = step;
    await still();
    const frames = names.map((n) => window.qvNextChartFrame(n));
    const t0 = performance.now();
    act();
    await Promise.all(frames);
    return (await bench.shown()) - t0;
  };
  // The same, ending at both of `first` on screen and at all of `names`.
  const timeToBoth = async (step, first, names, act) => {
    window.__qvBenchStep = step;
    await still();
    const shownAfter = (group) => Promise.all(group.map((n) => window.qvNextChartFrame(n))).then(() => bench.shown());
    const ends = [shownAfter(first), shownAfter(names)];
    const t0 = performance.now();
    act();
    return (await Promise.all(ends)).map((t) => t - t0);
  };
  const canvasSize = (label) => {
    const box = canvas(label).getBoundingClientRect();
    return { width: box.width, height: box.height };
  };
  const series = (name) => window.qvChartData(name, info(name).datasets[0].label).map((v) => (typeof v === 'number' ? v : (v?.y ?? null)));
  const floors = { nextRecord: bench.pairSwaps(), click: { ...bench.redraws(), pair: [] }, wheel: bench.redraws() };
  floors.clickMain = floors.click;
  // The floors of a step, each after the page's charts came to rest.
  const redrawFloors = (into) => bench.redrawFloors(into, still);
  const canvas = (label) => document.querySelector(`canvas[aria-label="${label}"]`);
  const mouse = (target, type, x, y) => target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }));
  const wheel = (x, y, deltaY) => canvas('Main chart').dispatchEvent(new WheelEvent('wheel', { clientX: x, clientY: y, deltaY, bubbles: true, cancelable: true }));
  const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
  const middle = (name) => {
    const a = info(name).area;
    return { x: (a.left + a.right) / 2, y: (a.top + a.bottom) / 2 };
  };
  const both = ['ecg-main', 'ecg-side'];
  const out = { createGraph: [], clickMain: [], click: [], wheel: [], resetZoom: [], axisSwitch: [], medianToggle: [], nextRecord: [], floors };
  bench.setup({ main: canvasSize('Main chart'), side: canvasSize('Side chart') });
  await bench.prime(series('ecg-main'));

  for (let i = 0; want('createGraph') && i < runs; i++) {
    // Well inside the plot area, off the markers at its top.
    const side = info('ecg-side').area;
    out.createGraph.push(await timeTo(`createGraph ${i}`, both, () => mouse(canvas('Side chart'), 'click', (side.left + side.right) / 2, side.bottom - 4)));
  }
  const p = window.qvChartPixel('ecg-main', 700);
  for (let i = 0; (want('click') || want('clickMain')) && i < runs; i++) {
    const [mainShown, bothShown] = await timeToBoth(`click ${i}`, ['ecg-main'], both, () => bench.click(canvas('Main chart'), p.x, p.y));
    out.clickMain.push(mainShown);
    out.click.push(bothShown);
    await redrawFloors(floors.click);
  }
  for (let i = 0; want('wheel') && i < runs; i++) {
    const m = middle('ecg-main');
    out.wheel.push(await timeTo(`wheel ${i}`, ['ecg-main'], () => wheel(m.x, m.y, i % 2 ? 100 : -100)));
    await redrawFloors(floors.wheel);
  }
  for (let i = 0; want('resetZoom') && i < runs; i++) {
    const m = middle('ecg-main');
    await still();
    wheel(m.x, m.y, -100);
    out.resetZoom.push(await timeTo(`resetZoom ${i}`, ['ecg-main'], () => button('Reset zoom').click()));
  }
  const axis = document.querySelector('[role="switch"]');
  for (let i = 0; want('axisSwitch') && i < runs; i++) out.axisSwitch.push(await timeTo(`axisSwitch ${i}`, both, () => axis.click()));
  const median = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Show median line').querySelector('input');
  for (let i = 0; want('medianToggle') && i < runs; i++) out.medianToggle.push(await timeTo(`medianToggle ${i}`, ['ecg-main'], () => median.click()));
  const table = () => document.querySelector('table[aria-label="Statistics"]');
  for (let i = 0; want('nextRecord') && i < runs; i++) {
    const id = Number(table().dataset.record);
    out.nextRecord.push(await timeTo(`nextRecord ${i}`, both, () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true }))));
    if (Number(table().dataset.record) !== id + 1) throw new Error(`the next key showed record ${table().dataset.record} after ${id}`);
    await still();
    const main = series('ecg-main');
    const sideSeries = series('ecg-side');
    floors.nextRecord.pair.push(await bench.pairSwap([main, sideSeries]));
    await still();
    floors.nextRecord.polylines.push(await bench.polylines({ main, side: sideSeries }));
    await still();
    floors.nextRecord.chartPoints.push(await bench.chartSwap(true, main));
    await still();
    floors.nextRecord.chartNoPoints.push(await bench.chartSwap(false, main));
  }
  return out;
}

const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
// Each step: its key, its text, its aim in ms and, for a step with floors,
// the floor its aim is set against with the ratio aimed at.
const STEPS = [
  ['createGraph', 'createGraph, both charts (swap)', 33],
  ['clickMain', 'a click to the main chart redrawn', 16],
  ['click', 'a click to both charts redrawn', 16, { floor: 'pair', ratio: 1.0 }],
  ['wheel', 'one wheel-zoom step', 16, { floor: 'chartPoints', ratio: 0.7 }],
  ['resetZoom', '"Reset zoom"', 16],
  ['axisSwitch', 'axis switch', 16],
  ['medianToggle', 'median toggle', 16],
  ['nextRecord', 'next-record key to both charts drawn', 50, { floor: 'pair', ratio: 1.1 }],
];

function report(where, out, loadBefore, loadStart) {
  const loadEnd = loadNow();
  console.log(`ECG charts, ${where} (1,500 samples with band-pass; to the frame on screen; load average ${loadBefore} before, ${loadAverage()} after):`);
  for (const [key, text, target, aim] of STEPS) {
    const xs = out[key];
    if (!xs.length) continue;
    const [first, ...floorLines] = stepLines(text, xs, out.floors[key], aim);
    console.log(`${first}, p95 ${p95(xs).toFixed(1)} ms (aim ${target} ms)`);
    for (const l of floorLines) console.log(l);
    if (aim) console.log(`  ${roundsLine(`${text} against ${aim.floor}`, roundRatios(xs, out.floors[key][aim.floor]), aim.ratio, loadStart, loadEnd)}`);
  }
}

// The recording, with every record that the benchmark steps through
// processed (record 1 and `runs` more for the next key).
function recording(home, dataDir, runs) {
  const source = path.join(home, 'rec');
  const working = path.join(home, 'work');
  const files = prepareRecording({ source, working, dataDir, processed: Math.min(180, runs + 2) });
  return { source, working, ...files };
}

async function inChromium(runs, only) {
  const { startPage } = await import('../tests/flows/harness.mjs');
  const { pickFile } = await import('../tests/flows/file-picker.mjs');
  let files;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      files = recording(home, dataDir, runs);
      recentFoldersFile(dataDir, files.source, files.working);
    },
  });
  try {
    const page = h.page;
    await page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 30000 });
    await pickFile(page, '.HAT file', files.hatFile);
    await h.waitForCall('get_ids_from_hat', { answered: true });
    await page.getByRole('button', { name: 'Load Record' }).click();
    await page.waitForFunction(([m, s]) => window.qvChartInfo(m) && window.qvChartInfo(s), [MAIN, SIDE], { timeout: 30000 });
    await page.evaluate(installScript());
    return await page.evaluate(`(${measureInPage})(${runs}, ${JSON.stringify(only ?? null)})`);
  } finally {
    await h.close();
  }
}

async function inWindow(runs, only) {
  const { By } = await import('../../tests/e2e/node_modules/selenium-webdriver/index.js');
  const { startWindow } = await import('../../tests/e2e/window.mjs');
  const { chooseFile } = await import('../../tests/e2e/steps.mjs');
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) throw new Error('the window needs a display: run under xvfb-run');
  let files;
  const { loopbackUpdates } = await import('../../tests/loopback-updates.mjs');
  const session = await startWindow({
    env: loopbackUpdates,
    prepare: ({ home, dataDir }) => {
      files = recording(home, dataDir, runs);
      recentFoldersFile(dataDir, files.source, files.working);
    },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: Number(process.env.QV_BENCH_SCRIPT_MS || 1200000) });
    await driver.wait(async () => driver.executeScript('return performance.getEntriesByName("qv:startup-done").length > 0'), 60000);
    await chooseFile(driver, '.HAT file', files.hatFile);
    await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 20000);
    await driver.findElement(By.xpath('//button[normalize-space()="Load Record"]')).click();
    await driver.wait(() => driver.executeScript('return !!(window.qvChartInfo(arguments[0]) && window.qvChartInfo(arguments[1]))', MAIN, SIDE), 30000);
    await driver.executeScript(installScript());
    let out;
    try {
      out = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1]; (${measureInPage})(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));`,
        runs,
        only ?? null,
      );
    } catch (err) {
      const step = await driver.executeScript('return window.__qvBenchStep').catch(() => '?');
      throw new Error(`${err.message} (at ${step})`, { cause: err });
    }
    if (out.error) throw new Error(out.error);
    return out;
  } finally {
    await session.stop();
  }
}

// run.mjs: both environments reported, Chromium's createGraph returned.
export async function run({ runs = 100, where = ['chromium', 'window'], only = null } = {}) {
  let headline = null;
  if (where.includes('chromium')) {
    const loadBefore = loadAverage();
    const loadStart = loadNow();
    const out = await inChromium(runs, only);
    report('Chromium (headless)', out, loadBefore, loadStart);
    headline = out.createGraph;
  }
  if (where.includes('window')) {
    const loadBefore = loadAverage();
    const loadStart = loadNow();
    const out = await inWindow(runs, only);
    report('real window (WebKitGTK)', out, loadBefore, loadStart);
    headline ??= out.createGraph;
  }
  return { unit: 'ms', samples: headline };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--only');
  const only = at >= 0 ? args.splice(at, 2)[1].split(',') : null;
  const runs = Number(args[0] || 100);
  const where = args.slice(1);
  await run({ runs, where: where.length ? where : ['chromium', 'window'], only });
}
