// What the chart benchmarks set beside each step, measured in the same page
// and run, interleaved with the steps: the same record drawn as bare canvas
// polylines, and a bare Chart.js line chart (the page's own copy of the
// library, all its defaults) with and without its point circles, on
// canvases of the charts' sizes. Also the end of a step: the first
// rendering update that holds the new drawing, which the engine is done
// with when it starts the next one.
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// The script that defines window.Chart in a page that bundles its own copy.
export const chartLibrary = () => readFileSync(path.resolve(here, '../node_modules/chart.js/dist/chart.umd.min.js'), 'utf8');

export const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(' ');

// Runs in the page (as its source text): window.qvBench.
//   shown()             after something drew: resolves with performance.now()
//                       once the rendering update holding it is done;
//   quiet()             resolves at the start of the second rendering update
//                       from now, as each floor starts;
//   setup(sizes)        the floors' canvases, {name: {width, height}};
//   polylines(series)   {name: [y, ...]} drawn on the canvases of those
//                       names: ms to shown;
//   chartSwap(points, ys) the bare chart (with or without point circles)
//                       given a new series: ms to shown;
//   chartRedraw(points) the bare chart updated with what it has: ms to shown;
//   pairRedraw()        bare charts with point circles, one of each size
//                       given to setup, updated in one task: ms to shown;
//   pairSwap(list)      the same charts given new series in one task, the
//                       k-th chart list[k]: ms to shown;
//   redrawFloors(into, settle) the redraws into {chartPoints, chartNoPoints}
//                       and, where `into` has it, {pair};
//   redraws(), swaps()  empty records of a step's floors;
//   click(target, x, y) a click as the engine sends it: pointer and mouse
//                       down, up, then the click.
export function installInPage() {
  if (window.qvBench) return;
  // Our frame callback runs first in every rendering update (it asks for
  // the next one from inside the current one, before any other callback
  // can), so `inUpdate` tells whether a drawing happened inside one; the
  // message posted from it comes once that update is over.
  const state = { inUpdate: false, waiters: [] };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    state.inUpdate = false;
  };
  const tick = () => {
    state.inUpdate = true;
    channel.port2.postMessage(0);
    requestAnimationFrame(tick);
    const now = performance.now();
    for (const resolve of state.waiters.splice(0)) resolve(now);
  };
  requestAnimationFrame(tick);
  const nextUpdate = () => new Promise((resolve) => state.waiters.push(resolve));
  // A drawing inside an update is on screen when the next update starts; one
  // made in a task goes into the next update, and is on screen after it.
  async function shown() {
    if (!state.inUpdate) await nextUpdate();
    return nextUpdate();
  }
  const quiet = async () => {
    await nextUpdate();
    await nextUpdate();
  };

  const boxes = {};
  const charts = {};
  const drawnWaiters = new Map();
  const drawnPlugin = {
    id: 'qvBenchDrawn',
    afterDraw(chart) {
      const waiting = drawnWaiters.get(chart);
      if (!waiting) return;
      drawnWaiters.delete(chart);
      waiting();
    },
  };
  const drawn = (chart) => new Promise((resolve) => drawnWaiters.set(chart, resolve));
  const layer = (name) => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;background:#fff;display:none';
    box.dataset.floor = name;
    document.body.appendChild(box);
    return box;
  };
  const canvasOf = (box, { width, height }) => {
    const canvas = document.createElement('canvas');
    canvas.style.cssText = `display:block;width:${width}px;height:${height}px`;
    canvas.width = Math.round(width * devicePixelRatio);
    canvas.height = Math.round(height * devicePixelRatio);
    box.appendChild(canvas);
    return canvas;
  };

  function setup(sizes) {
    boxes.lines = layer('polylines');
    boxes.lineCanvases = Object.fromEntries(Object.entries(sizes).map(([name, size]) => [name, canvasOf(boxes.lines, size)]));
    const first = Object.values(sizes)[0];
    boxes.pair = layer('bare charts of every size');
    charts.pair = Object.values(sizes).map((size) => {
      const canvas = canvasOf(boxes.pair, size);
      canvas.style.display = 'inline-block';
      return new window.Chart(canvas, { type: 'line', data: { labels: [], datasets: [{ label: 'floor', data: [] }] }, options: { responsive: false }, plugins: [drawnPlugin] });
    });
    for (const points of [true, false]) {
      const box = layer(points ? 'chart with points' : 'chart without points');
      const canvas = canvasOf(box, first);
      const dataset = { label: 'floor', data: [] };
      if (!points) dataset.pointRadius = 0;
      charts[points] = {
        box,
        chart: new window.Chart(canvas, {
          type: 'line',
          data: { labels: [], datasets: [dataset] },
          options: { responsive: false },
          plugins: [drawnPlugin],
        }),
      };
    }
  }

  async function timed(box, act) {
    box.style.display = 'block';
    await quiet();
    const t0 = performance.now();
    await act();
    const at = await shown();
    box.style.display = 'none';
    return at - t0;
  }

  const polylines = (series) =>
    timed(boxes.lines, () => {
      for (const [name, ys] of Object.entries(series)) {
        const canvas = boxes.lineCanvases[name];
        const g = canvas.getContext('2d');
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.clearRect(0, 0, canvas.width, canvas.height);
        let lo = Infinity;
        let hi = -Infinity;
        for (const y of ys) {
          if (!Number.isFinite(y)) continue;
          if (y < lo) lo = y;
          if (y > hi) hi = y;
        }
        const sx = canvas.width / Math.max(1, ys.length - 1);
        const sy = (canvas.height - 2) / (hi - lo || 1);
        g.beginPath();
        for (let i = 0; i < ys.length; i++) {
          const x = i * sx;
          const y = canvas.height - 1 - (ys[i] - lo) * sy;
          if (i === 0) g.moveTo(x, y);
          else g.lineTo(x, y);
        }
        g.lineWidth = devicePixelRatio;
        g.strokeStyle = '#36a2eb';
        g.stroke();
      }
    });

  const chartStep = (points, change) => {
    const { box, chart } = charts[points];
    return timed(box, async () => {
      const wait = drawn(chart);
      change(chart);
      chart.update();
      await wait;
    }).finally(() => chart.stop());
  };
  const chartSwap = (points, ys) =>
    chartStep(points, (chart) => {
      if (chart.data.labels.length !== ys.length) chart.data.labels = ys.map((_, i) => i);
      chart.data.datasets[0].data = ys;
    });
  const chartRedraw = (points) => chartStep(points, () => {});
  const pairRedraw = () =>
    timed(boxes.pair, async () => {
      const waits = charts.pair.map((chart) => drawn(chart));
      for (const chart of charts.pair) chart.update();
      await Promise.all(waits);
    }).finally(() => charts.pair.forEach((chart) => chart.stop()));

  const pairSwap = (list) =>
    timed(boxes.pair, async () => {
      const waits = charts.pair.map((chart) => drawn(chart));
      for (const [k, chart] of charts.pair.entries()) {
        const ys = list[k];
        if (chart.data.labels.length !== ys.length) chart.data.labels = ys.map((_, i) => i);
        chart.data.datasets[0].data = ys;
        chart.update();
      }
      await Promise.all(waits);
    }).finally(() => charts.pair.forEach((chart) => chart.stop()));

  // The bare charts come to rest with a series before they are timed.
  async function prime(ys) {
    boxes.pair.style.display = 'block';
    for (const chart of charts.pair) {
      chart.data.labels = ys.map((_, i) => i);
      chart.data.datasets[0].data = ys;
      chart.update('none');
    }
    await quiet();
    boxes.pair.style.display = 'none';
    for (const points of [true, false]) {
      const { box, chart } = charts[points];
      box.style.display = 'block';
      chart.data.labels = ys.map((_, i) => i);
      chart.data.datasets[0].data = ys;
      chart.update('none');
      await quiet();
      box.style.display = 'none';
    }
  }

  // The redraw floors of one run of a step, each after `settle`.
  async function redrawFloors(into, settle) {
    await settle();
    into.chartPoints.push(await chartRedraw(true));
    await settle();
    into.chartNoPoints.push(await chartRedraw(false));
    if (!into.pair) return;
    await settle();
    into.pair.push(await pairRedraw());
  }
  const redraws = () => ({ chartPoints: [], chartNoPoints: [] });
  const swaps = () => ({ polylines: [], ...redraws() });
  const pairSwaps = () => ({ ...swaps(), pair: [] });

  function click(target, x, y) {
    const base = { clientX: x, clientY: y, bubbles: true, cancelable: true, button: 0 };
    const pointer = { ...base, pointerId: 1, pointerType: 'mouse', isPrimary: true };
    target.dispatchEvent(new PointerEvent('pointerdown', { ...pointer, buttons: 1 }));
    target.dispatchEvent(new MouseEvent('mousedown', { ...base, buttons: 1 }));
    target.dispatchEvent(new PointerEvent('pointerup', { ...pointer, buttons: 0 }));
    target.dispatchEvent(new MouseEvent('mouseup', { ...base, buttons: 0 }));
    target.dispatchEvent(new MouseEvent('click', { ...base, buttons: 0 }));
  }

  window.qvBench = { shown, nextUpdate, quiet, setup, prime, polylines, chartSwap, chartRedraw, pairRedraw, pairSwap, redrawFloors, redraws, swaps, pairSwaps, click };
}

// The installation, as a script for page.evaluate or executeScript: the
// library when the page has no global Chart, then qvBench.
export const installScript = () => `if (!window.Chart) { ${chartLibrary()}\n}\n(${installInPage})();`;

// The figures of one step beside its floors: medians, minimums and their
// ratios, and the median and minimum of the per-run ratios (each run's
// step over the floor measured right after it).
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;

export const FLOOR_NAMES = {
  polylines: 'bare canvas polylines',
  chartPoints: 'bare Chart.js, point circles',
  chartNoPoints: 'bare Chart.js, no points',
  pair: "both bare Chart.js charts (the two charts' sizes), point circles",
};

// `aim` names the floor that the step's figure is set against, {floor,
// ratio} (ratio: the aim, where the step has one): its line says so, and
// every other floor is marked as reported beside it.
export function stepLines(text, xs, floors = {}, aim = null) {
  const lines = [`  ${text}: median ${ms(median(xs))}, min ${ms(Math.min(...xs))} over ${xs.length} runs`];
  for (const key of Object.keys(FLOOR_NAMES)) {
    const ys = floors[key];
    if (!ys || !ys.length) continue;
    const perRun = xs.slice(0, ys.length).map((x, i) => x / ys[i]);
    const own = aim?.ratio === undefined ? " [the figure's floor]" : ` [the aim's floor: at most ${aim.ratio.toFixed(2)}x]`;
    const role = !aim ? '' : aim.floor === key ? own : ' [reported beside]';
    lines.push(
      `    floor ${FLOOR_NAMES[key]}: median ${ms(median(ys))}, min ${ms(Math.min(...ys))};` +
        ` ratio ${(median(xs) / median(ys)).toFixed(2)}x (of mins ${(Math.min(...xs) / Math.min(...ys)).toFixed(2)}x,` +
        ` per run median ${median(perRun).toFixed(2)}x, min ${Math.min(...perRun).toFixed(2)}x)${role}`,
    );
  }
  return lines;
}

// The steps and floors of a run by turns cut into `rounds` consecutive
// rounds of equal length (the last taking what is left): each round's
// ratio is the median of its steps over the median of its floors. A
// single good or bad stretch of the machine then shows as one round, and
// the median of the rounds is the figure an aim is held to.
export const ROUNDS = 5;
export function roundRatios(xs, ys, rounds = ROUNDS) {
  const n = Math.min(xs.length, ys.length);
  if (n < rounds) throw new Error(`${n} runs cannot make ${rounds} rounds`);
  const per = Math.floor(n / rounds);
  const out = [];
  // Each round's two medians beside its ratio, for the report.
  out.medians = [];
  for (let k = 0; k < rounds; k++) {
    const end = k === rounds - 1 ? n : (k + 1) * per;
    const pair = [median(xs.slice(k * per, end)), median(ys.slice(k * per, end))];
    out.medians.push(pair);
    out.push(pair[0] / pair[1]);
  }
  return out;
}

// The 1-minute load average as /proc/loadavg has it (os.loadavg where
// there is none).
export function loadNow() {
  try {
    return Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
  } catch {
    return os.loadavg()[0];
  }
}

// One line: the rounds' ratios (with the step's and the floor's medians
// where roundRatios gave them), their median against the aim, and the load
// average at the start and the end of the rounds.
export function roundsLine(text, ratios, aim, loadStart, loadEnd) {
  const m = median(ratios);
  const met = m <= aim && Math.max(loadStart, loadEnd) < 3 ? 'met' : m <= aim ? 'met, but at a load of 3 or more' : 'not met';
  return (
    `  ${text}: ${ratios.length} rounds by turns, ratios ${ratios.map((r, k) => `${r.toFixed(3)}${ratios.medians ? ` (${ratios.medians[k].map((v) => v.toFixed(0)).join('/')} ms)` : ''}`).join(', ')}; median ${m.toFixed(3)} (aim at most ${aim.toFixed(2)}: ${met});` +
    ` load average ${loadStart.toFixed(2)} at the start, ${loadEnd.toFixed(2)} at the end`
  );
}
