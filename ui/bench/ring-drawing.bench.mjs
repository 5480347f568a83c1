// Ways of drawing the main ECG chart's point rings in the real window, on
// a canvas of the chart's size at the rings' own places (a 1,500-sample
// record of the MIT-BIH logger recording, every ring unmarked: transparent
// inside, a 1.5 px border, the record line's width, which its points take):
// - one path: every ring in one path, stroked once (how the chart drew
//   its rings before each became a path of its own, chart/point-runs.js);
// - a path per ring: beginPath, arc and stroke for each (the chart
//   library's own point drawing);
// - stamps: the ring drawn once into a small canvas at the device pixel
//   ratio and put at each place by drawImage (whole device pixels);
// - one path, 1 px border: the same path with the thinner border, which
//   looks different; it shows what the border's width costs.
// Each drawing is timed from its first call to its pixels being readable,
// and its pixels are set beside the one path's: how many differ by more
// than an eighth of the scale (channels weighted by their alpha), and the
// largest difference. Beside them, each ECG chart's whole update and draw
// without animation (the page's hook that updates it now), once as it is
// and once with the canvas's drawing calls made empty: what of a chart's
// step is the library's own work and what the canvas's drawing. Median and
// min of RUNS each, with the load average.
//   node ui/bench/run.mjs ring-drawing
//   node ui/bench/ring-drawing.bench.mjs [runs]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { prepareRecording, recentFoldersFile } from '../../tests/e2e/mitdb.mjs';
import { loadAverage, median } from './floors.mjs';

export const description =
  "real window: 1,500 point rings of the main ECG chart drawn in one path, a path each, as stamps and with a 1 px border; each chart's update with and without its drawing";

const RING = { radius: 3, width: 1.5, thinWidth: 1 };

// In the page, with a record in both charts: answers {count, inked, ways:
// {name: {ms: [...], differing, largest}}, updates: {chart: {drawn: [...],
// undrawn: [...]}}}.
async function measureInPage(runs, ring) {
  const TAU = Math.PI * 2;
  const source = document.querySelector('canvas[aria-label="Main chart"]');
  const box = source.getBoundingClientRect();
  const info = window.qvChartInfo('ecg-main');
  const places = [];
  for (let i = 0; i < info.drawnPoints; i++) {
    const p = window.qvChartPixel('ecg-main', i);
    if (p?.inArea) places.push({ x: p.x - box.left, y: p.y - box.top, border: p.style.border });
  }
  const color = places[0].border;
  const dpr = devicePixelRatio;
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(box.width * dpr);
  canvas.height = Math.round(box.height * dpr);
  canvas.style.cssText = `position:fixed;left:0;top:0;width:${box.width}px;height:${box.height}px;z-index:2147483647;background:#fff`;
  document.body.appendChild(canvas);
  const g = canvas.getContext('2d');
  const clear = () => {
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
  };
  const onePath = (width) => () => {
    g.strokeStyle = color;
    g.lineWidth = width;
    g.beginPath();
    for (const p of places) {
      g.moveTo(p.x + ring.radius, p.y);
      g.arc(p.x, p.y, ring.radius, 0, TAU);
      g.closePath();
    }
    g.stroke();
  };
  const pathEach = () => {
    g.strokeStyle = color;
    g.lineWidth = ring.width;
    for (const p of places) {
      g.beginPath();
      g.arc(p.x, p.y, ring.radius, 0, TAU);
      g.closePath();
      g.stroke();
    }
  };
  // The stamp holds the ring with its centre on a device pixel's corner.
  const half = Math.ceil((ring.radius + ring.width) * dpr) + 1;
  const stamp = document.createElement('canvas');
  stamp.width = stamp.height = 2 * half;
  const sg = stamp.getContext('2d');
  sg.strokeStyle = color;
  sg.lineWidth = ring.width * dpr;
  sg.beginPath();
  sg.arc(half, half, ring.radius * dpr, 0, TAU);
  sg.stroke();
  const stamps = () => {
    g.setTransform(1, 0, 0, 1, 0, 0);
    for (const p of places) g.drawImage(stamp, Math.round(p.x * dpr) - half, Math.round(p.y * dpr) - half);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
  };
  const ways = { 'one path': onePath(ring.width), 'a path per ring': pathEach, stamps, 'one path, 1 px border': onePath(ring.thinWidth) };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const out = {};
  const pixels = {};
  for (let run = 0; run < runs; run++) {
    for (const [name, draw] of Object.entries(ways)) {
      clear();
      await frame();
      const t0 = performance.now();
      draw();
      g.getImageData(0, 0, 1, 1);
      (out[name] ??= { ms: [] }).ms.push(performance.now() - t0);
      if (run === 0) pixels[name] = g.getImageData(0, 0, canvas.width, canvas.height).data;
    }
  }
  canvas.remove();
  const at = (d, i, k) => (k === 3 ? d[i + 3] : (d[i + k] * d[i + 3]) / 255);
  const reference = pixels['one path'];
  for (const name of Object.keys(ways)) {
    const d = pixels[name];
    let differing = 0;
    let largest = 0;
    for (let i = 0; i < d.length; i += 4) {
      let most = 0;
      for (let k = 0; k < 4; k++) most = Math.max(most, Math.abs(at(d, i, k) - at(reference, i, k)));
      if (most > 32) differing += 1;
      largest = Math.max(largest, most);
    }
    Object.assign(out[name], { differing, largest });
  }
  let inked = 0;
  for (let i = 3; i < reference.length; i += 4) if (reference[i] > 0) inked += 1;

  const updates = {};
  const C2 = CanvasRenderingContext2D.prototype;
  const drawing = ['stroke', 'fill', 'fillText', 'strokeText', 'fillRect', 'strokeRect', 'drawImage'];
  const kept = Object.fromEntries(drawing.map((m) => [m, C2[m]]));
  const timedUpdate = async (name) => {
    await frame();
    const t0 = performance.now();
    window.qvUpdateChartNow(name);
    return performance.now() - t0;
  };
  for (const name of ['ecg-main', 'ecg-side']) {
    const u = (updates[name] = { drawn: [], undrawn: [] });
    for (let run = 0; run < runs; run++) {
      u.drawn.push(await timedUpdate(name));
      for (const m of drawing) C2[m] = function () {};
      try {
        u.undrawn.push(await timedUpdate(name));
      } finally {
        Object.assign(C2, kept);
      }
    }
    // The chart as it was, drawn again.
    window.qvUpdateChartNow(name);
  }
  return { count: places.length, inked, ways: out, updates };
}

async function inWindow(runs) {
  const { By } = await import('../../tests/e2e/node_modules/selenium-webdriver/index.js');
  const { chooseFile } = await import('../../tests/e2e/steps.mjs');
  const { startWindow } = await import('../../tests/e2e/window.mjs');
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) throw new Error('the window needs a display: run under xvfb-run');
  let files;
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      const source = path.join(home, 'rec');
      const working = path.join(home, 'work');
      files = { source, working, ...prepareRecording({ source, working, dataDir, processed: 1 }) };
      recentFoldersFile(dataDir, files.source, files.working);
    },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.wait(async () => driver.executeScript('return performance.getEntriesByName("qv:startup-done").length > 0'), 60000);
    await chooseFile(driver, '.HAT file', files.hatFile);
    await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 20000);
    await driver.findElement(By.xpath('//button[normalize-space()="Load Record"]')).click();
    await driver.wait(() => driver.executeScript('return !!(window.qvChartInfo("ecg-main") && window.qvChartInfo("ecg-side"))'), 30000);
    const out = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; (${measureInPage})(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }));`,
      runs,
      RING,
    );
    if (out.error) throw new Error(out.error);
    return out;
  } finally {
    await session.stop();
  }
}

export async function run({ runs = 30 } = {}) {
  const loadBefore = loadAverage();
  const out = await inWindow(runs);
  console.log(`Point rings, real window (${out.count} rings, ${out.inked} pixels inked by one path; load average ${loadBefore} before, ${loadAverage()} after):`);
  for (const [name, w] of Object.entries(out.ways)) {
    const pixels = name === 'one path' ? '' : `; pixels beside one path: ${w.differing} differ by more than 32, largest ${w.largest.toFixed(0)}`;
    console.log(`  ${name}: median ${median(w.ms).toFixed(1)} ms, min ${Math.min(...w.ms).toFixed(1)} ms over ${w.ms.length} runs${pixels}`);
  }
  for (const [name, u] of Object.entries(out.updates)) {
    console.log(
      `  ${name} updated and drawn: median ${median(u.drawn).toFixed(1)} ms; without the canvas's drawing calls: median ${median(u.undrawn).toFixed(1)} ms (min ${Math.min(...u.drawn).toFixed(1)} and ${Math.min(...u.undrawn).toFixed(1)} ms)`,
    );
  }
  return { unit: 'ms', samples: out.ways['one path'].ms };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  await run({ runs: Number(process.argv[2] || 30) });
}
