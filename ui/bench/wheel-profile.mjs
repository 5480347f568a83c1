// Where a step's time goes on the ACT chart in the real window, on one
// record of 1,500 measurements. For a click, a wheel step, a drawing alone
// (its circles in runs, and one by one) and a whole update without
// animation: the input's task, the wait for the next rendering update and
// that update (phases). For the wheel step: the
// canvas calls inside its task (fills, strokes, text), timed by wrapping
// the 2D context's methods, and ten steps, drawings and updates back to
// back within one task, for a finer clock than the engine's 1 ms. A
// development tool, not a benchmark: it prints medians of REPEATS each.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/wheel-profile.mjs [repeats]
import { withActWindow } from './act-window.mjs';
import { installScript, loadAverage } from './floors.mjs';

const repeats = Number(process.argv[2] || 20);

await withActWindow({ records: 1, measurements: 1500, prefix: 'qv-prof-act-' }, async ({ driver }) => {
  await driver.executeScript(installScript());
  const phases = await driver.executeAsyncScript(
    `
    const [repeats, done] = arguments;
    const bench = window.qvBench;
    const info = () => window.qvChartInfo('act');
    const settled = () => new Promise((resolve) => { const c = () => (info() && !info().animating ? resolve() : requestAnimationFrame(c)); c(); });
    const canvas = document.querySelector('canvas[aria-label="ACT chart"]');
    const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
    // The task, the wait for the next rendering update, and that update.
    async function phases(act) {
      await settled();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const t0 = performance.now();
      act();
      const t1 = performance.now();
      const t2 = await new Promise((r) => requestAnimationFrame(() => r(performance.now())));
      const t3 = await new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(performance.now()); requestAnimationFrame(() => ch.port2.postMessage(0)); });
      return { task: t1 - t0, wait: t2 - t1, next: t3 - t2 };
    }
    (async () => {
      const acts = {
        click: () => { const p = window.qvChartPixel('act', 700); bench.click(canvas, p.x, p.y); },
        wheel: (i) => { const a = info().area; canvas.dispatchEvent(new WheelEvent('wheel', { clientX: (a.left + a.right) / 2, clientY: (a.top + a.bottom) / 2, deltaY: i % 2 ? 100 : -100, bubbles: true, cancelable: true })); },
        draw: () => window.qvDrawChartNow('act', true),
        // The circles one by one, as the library draws them.
        drawOneByOne: () => window.qvDrawChartNow('act', false),
        update: () => window.qvUpdateChartNow('act'),
      };
      const res = {};
      for (const [name, act] of Object.entries(acts)) {
        const xs = [];
        for (let i = 0; i < repeats; i++) xs.push(await phases(() => act(i)));
        res[name] = { task: med(xs.map((x) => x.task)), wait: med(xs.map((x) => x.wait)), next: med(xs.map((x) => x.next)) };
      }
      done(res);
    })().catch((e) => done({ error: String(e.stack || e) }));
    `,
    repeats,
  );
  console.log('phases', JSON.stringify(phases));
  const out = await driver.executeAsyncScript(
    `
    const [repeats, done] = arguments;
    const info = () => window.qvChartInfo('act');
    const settled = () => new Promise((resolve) => { const c = () => (info() && !info().animating ? resolve() : requestAnimationFrame(c)); c(); });
    const canvas = document.querySelector('canvas[aria-label="ACT chart"]');
    const P = CanvasRenderingContext2D.prototype;
    const spent = {};
    let on = false;
    for (const name of ['fill', 'stroke', 'fillText', 'drawImage', 'clip', 'measureText', 'arc', 'lineTo', 'save', 'restore']) {
      const orig = P[name];
      P[name] = function (...a) {
        if (!on) return orig.apply(this, a);
        const t = performance.now();
        try { return orig.apply(this, a); } finally { spent[name] = (spent[name] || 0) + performance.now() - t; }
      };
    }
    const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
    (async () => {
      const r = { step: [], draw: [], update: [], calls: [] };
      for (let i = 0; i < repeats; i++) {
        await settled();
        const a = info().area;
        for (const k in spent) delete spent[k];
        on = true;
        let t = performance.now();
        canvas.dispatchEvent(new WheelEvent('wheel', { clientX: (a.left + a.right) / 2, clientY: (a.top + a.bottom) / 2, deltaY: i % 2 ? 100 : -100, bubbles: true, cancelable: true }));
        r.step.push(performance.now() - t);
        on = false;
        r.calls.push({ ...spent });
        await settled();
        t = performance.now();
        window.qvDrawChartNow('act', true);
        r.draw.push(performance.now() - t);
        t = performance.now();
        window.qvUpdateChartNow('act');
        r.update.push(performance.now() - t);
      }
      // Ten of each back to back within one task, for a finer clock.
      await settled();
      const a = info().area;
      const wheel = (i) => canvas.dispatchEvent(new WheelEvent('wheel', { clientX: (a.left + a.right) / 2, clientY: (a.top + a.bottom) / 2, deltaY: i % 2 ? 100 : -100, bubbles: true, cancelable: true }));
      const tenOf = (f) => { const t = performance.now(); for (let i = 0; i < 10; i++) f(i); return (performance.now() - t) / 10; };
      r.tenSteps = []; r.tenDraws = []; r.tenUpdates = [];
      for (let k = 0; k < 5; k++) {
        r.tenSteps.push(tenOf(wheel));
        r.tenDraws.push(tenOf(() => window.qvDrawChartNow('act', true)));
        r.tenUpdates.push(tenOf(() => window.qvUpdateChartNow('act')));
        await settled();
      }
      const calls = {};
      for (const k of Object.keys(r.calls[0] || {})) calls[k] = med(r.calls.map((c) => c[k] || 0));
      done({ tenStep: med(r.tenSteps), tenDraw: med(r.tenDraws), tenUpdateAndDraw: med(r.tenUpdates), step: med(r.step), draw: med(r.draw), updateAndDraw: med(r.update), calls });
    })().catch((e) => done({ error: String(e.stack || e) }));
    `,
    repeats,
  );
  console.log(
    `load ${loadAverage()}`,
    JSON.stringify(out, (k, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v)),
  );
});
