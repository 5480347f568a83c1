// The ACT chart in the real window on 1,500 measurements per record, on an
// activity recording that this script writes itself (RECORDS records, 60 by
// default, in a temporary folder that goes afterwards):
// - the next-record key to the new record's chart drawn, and within it
//   createGraph to the chart's first frame, over every record;
// - a click on a measurement (marking and unmarking), the axis buttons, the
//   median toggle and one wheel zoom step, each to the chart's next frame,
//   REPEATS times each (40 by default).
// Each step ends with the first rendering update that holds the chart's
// next drawn frame (floors.mjs). The next-record key, the click and the
// zoom step have their floors beside them, measured right after each run:
// the record as a bare canvas polyline, and a bare Chart.js chart with and
// without point circles. Under Xvfb frames come at the engine's
// animation-frame pace, and on a busy machine they wait for it: the load
// average is printed with the figures. createGraph's own cost and the
// native round trip of a record are printed beside them.
// Run under a display, with tests/e2e's packages installed, after the
// release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/act-chart.bench.mjs [records] [repeats]
import os from 'node:os';
import { withActWindow } from './act-window.mjs';
import { installScript, loadAverage, stepLines } from './floors.mjs';

const records = Number(process.argv[2] || 60);
const repeats = Number(process.argv[3] || 40);
const MEASUREMENTS = 1500;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const ms = (x) => `${x.toFixed(1)} ms`;
const line = (name, xs) => `  ${name}, ${xs.length} times: median ${ms(median(xs))}, p95 ${ms(p95(xs))}, max ${ms(Math.max(...xs))}`;
const withFloors = (name, xs, floors, aim) => {
  const [first, ...rest] = stepLines(name, xs, floors, aim);
  return [`${first}, p95 ${ms(p95(xs))}`, ...rest].join('\n');
};

await withActWindow({ records, measurements: MEASUREMENTS, prefix: 'qv-bench-act-' }, async ({ driver }) => {
  const loadBefore = loadAverage();
  await driver.executeScript(installScript());

  const results = await driver.executeAsyncScript(
    `
    const [repeats, count, done] = arguments;
    const bench = window.qvBench;
    const info = () => window.qvChartInfo('act');
    const frame = () => window.qvNextChartFrame('act');
    const busy = () => document.querySelector('[role="progressbar"]');
    // Until the chart stands still and no request runs, then two quiet
    // rendering updates, as before each floor: the step starts where its
    // floors start, and its frame holds none of the repaint of the page
    // under a floor's layer hidden just before (the click follows the
    // zoom step's floors).
    const settled = () => new Promise((resolve) => {
      const check = () => (info() && !info().animating && !busy() ? resolve() : requestAnimationFrame(check));
      check();
    }).then(() => bench.quiet());
    const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
    // One step: act, then the chart's next drawn frame on screen.
    async function step(act) {
      await settled();
      const next = frame();
      const t0 = performance.now();
      act();
      await next;
      return (await bench.shown()) - t0;
    }
    const series = () => window.qvChartData('act', info().datasets[0].label).map((v) => (typeof v === 'number' ? v : (v?.y ?? null)));
    const floors = { next: bench.swaps(), click: bench.redraws(), zoom: bench.redraws() };
    const redrawFloors = (into) => bench.redrawFloors(into, settled);
    (async () => {
      const out = { next: [], graph: [], build: [], click: [], axis: [], median: [], zoom: [], native: [], floors };
      const box = document.querySelector('canvas[aria-label="ACT chart"]').getBoundingClientRect();
      bench.setup({ act: { width: box.width, height: box.height } });
      await bench.prime(series());
      // The next-record key: to the new record's first frame, and from
      // createGraph's start to that frame.
      for (let i = 1; i < count; i++) {
        await settled();
        const shown = document.querySelector('table[aria-label="ACT table"]').dataset.record;
        performance.clearMeasures('act createGraph');
        const t0 = performance.now();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true }));
        // The frame wanted is one of the new chart: wait for its build.
        await new Promise((resolve) => {
          const look = () => (performance.getEntriesByName('act createGraph').length ? resolve() : setTimeout(look, 0));
          look();
        });
        const built = performance.getEntriesByName('act createGraph')[0];
        await frame();
        const at = await bench.shown();
        if (document.querySelector('table[aria-label="ACT table"]').dataset.record === shown) throw new Error('no new record');
        out.next.push(at - t0);
        out.graph.push(at - built.startTime);
        out.build.push(built.duration);
        await settled();
        const ys = series();
        floors.next.polylines.push(await bench.polylines({ act: ys }));
        await settled();
        floors.next.chartPoints.push(await bench.chartSwap(true, ys));
        await settled();
        floors.next.chartNoPoints.push(await bench.chartSwap(false, ys));
      }
      const canvas = document.querySelector('canvas[aria-label="ACT chart"]');
      for (let i = 0; i < repeats; i++) {
        // A click on measurement 700: marks, then the next one unmarks.
        out.click.push(await step(() => {
          const p = window.qvChartPixel('act', 700);
          bench.click(canvas, p.x, p.y);
        }));
        await redrawFloors(floors.click);
        out.axis.push(await step(() => button(['Y', 'Z', 'X'][i % 3]).click()));
        out.median.push(await step(() => document.querySelector('input[type="checkbox"]').click()));
        // One wheel step in, then one out, at the middle of the plot.
        out.zoom.push(await step(() => {
          const a = info().area;
          canvas.dispatchEvent(new WheelEvent('wheel', { clientX: (a.left + a.right) / 2, clientY: (a.top + a.bottom) / 2, deltaY: i % 2 ? 100 : -100, bubbles: true, cancelable: true }));
        }));
        await redrawFloors(floors.zoom);
      }
      // The native share of a step: get_act_record alone, through the
      // same relay as the page's calls.
      for (let id = 1; id <= Math.min(count, 20); id++) {
        const callId = 900000 + id;
        const t0 = performance.now();
        await new Promise((resolve) => {
          const onReply = (e) => {
            if (JSON.parse(e.detail).id !== callId) return;
            window.removeEventListener('qv:reply', onReply);
            resolve();
          };
          window.addEventListener('qv:reply', onReply);
          window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id: callId, cmd: 'get_act_record', args: { id, idx: -1 } }) }));
        });
        out.native.push(performance.now() - t0);
      }
      done(out);
    })().catch((err) => done({ error: String(err && err.stack || err) }));
  `,
    repeats,
    records,
  );
  if (results.error) throw new Error(results.error);

  console.log(
    `ACT chart, ${records} records of ${MEASUREMENTS} measurements, real window, to the frame on screen (load average ${loadBefore} before, ${loadAverage()} after, ${os.cpus().length} cores):`,
  );
  console.log(withFloors('next-record key to the new chart on screen', results.next, results.floors.next, { floor: 'chartPoints' }));
  console.log(line('createGraph to its first frame', results.graph));
  console.log(line('  of which the build itself (to the end of createGraph)', results.build));
  console.log(line('the native get_act_record round trip alone', results.native));
  console.log(withFloors('a click on a measurement to the next frame', results.click, results.floors.click, { floor: 'chartPoints', ratio: 1.0 }));
  console.log(line('an axis button to the next frame', results.axis));
  console.log(line('the median toggle to the next frame', results.median));
  console.log(withFloors('a wheel zoom step to the next frame', results.zoom, results.floors.zoom, { floor: 'chartPoints', ratio: 0.85 }));
});
