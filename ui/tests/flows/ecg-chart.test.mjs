// The ECG chart area in Chromium against the real native side, on a
// recording of 1,500-sample records that the test writes. Record 1 is
// answered with a band-pass series and computer peaks added to what the
// native side reads (as if processed); record 2 stays as read, never
// processed. Clicks and drags go to the pixels the page's chart hook gives.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { runsAgainstLibraryInPage } from '../../../tests/chart-pixels.mjs';
import { afterTwoFrames, chartStrips, colourReach, startPage } from './harness.mjs';
import { idsTaken, pickFile } from './file-picker.mjs';
import { hatHeader } from './recordings.mjs';

const SAMPLES = 1500;
const FREQUENCY = 150;
const MAIN = 'ecg-main';
const SIDE = 'ecg-side';
const USER = '#d26a77';
const FILTER = 'black';
const REJECT = 'orange';
const TRANSPARENT = 'rgba(0, 0, 0, 0)';

const pad = (n, w = 2) => String(n).padStart(w, '0');
const sample = (s) => 500 + (s % 120 < 3 ? 300 : 0) + ((s * 7) % 11);

function hatText(ids, samples = SAMPLES, value = sample) {
  const lines = [hatHeader('C', FREQUENCY)];
  ids.forEach((id, k) => {
    for (let s = 0; s < samples; s++) {
      const ms = Math.floor((s * 1000) / FREQUENCY);
      const sec = Math.floor(ms / 1000);
      const time = `${pad(9 + Math.floor(sec / 3600))}:${pad(k + (Math.floor(sec / 60) % 60))}:${pad(sec % 60)}`;
      lines.push(`${id}\t04.03.24 ${time},${pad(ms % 1000, 3)}\t${value(s)}\n`);
    }
  });
  return lines.join('');
}

// The computer's view of record 1: accepted peaks 14 samples after every
// spike but the second, which it rejected.
const spikes = Array.from({ length: Math.floor(SAMPLES / 120) }, (_, k) => k * 120 + 1);
const PC = spikes.filter((_, k) => k !== 1).map((s) => s + 14);
const REJECTS = [spikes[1] + 14];
const bandpassOf = (n) => Array.from({ length: n }, (_, s) => (s % 120 < 3 ? 200 : -20 + (s % 40)));
const bandpass = bandpassOf(SAMPLES);
// A long record 1 (drawn by pixel columns): its computer peaks every 120
// samples from 14 samples after the first spike, one in ten rejected.
const LONG = 200000;
const LONG_PC = Array.from({ length: Math.floor(LONG / 120) }, (_, k) => k * 120 + 15).filter((_, k) => k % 10 !== 5);
const LONG_REJECTS = Array.from({ length: Math.floor(LONG / 1200) }, (_, k) => k * 1200 + 615);

// `hat`: the text of C.HAT instead, answered as the native side reads it.
async function start({ long = false, hat = null } = {}) {
  let folders;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      folders = { rec, work: path.join(rec, 'work'), hat: path.join(rec, 'C.HAT'), other: path.join(rec, 'D.HAT') };
      mkdirSync(folders.work, { recursive: true });
      writeFileSync(folders.hat, hat ?? (long ? hatText([1], LONG) : hatText([1, 2])));
      writeFileSync(folders.other, hatText([5]));
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [rec], working: [folders.work], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
    },
    intercept: (h) => {
      h.answer('get_record', async (_args, { forward }) => {
        const outcome = await forward();
        if (!outcome.ok) throw new Error(outcome.error);
        if (hat) return outcome.value;
        const record = JSON.parse(outcome.value);
        if (record.id === 1 && long) {
          record.bandpass = bandpassOf(record.ecg.length);
          record.rPoints = { ...record.rPoints, pc: LONG_PC, rejects: LONG_REJECTS };
        } else if (record.id === 1) {
          record.bandpass = bandpass;
          record.rPoints = { ...record.rPoints, pc: PC, rejects: REJECTS };
        }
        return JSON.stringify(record);
      });
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  await pickFile(h.page, '.HAT file', folders.hat);
  await idsTaken(h, 'get_ids_from_hat');
  return { h, f: folders };
}

const info = (h, name) => h.page.evaluate((n) => window.qvChartInfo(n), name);
const pixel = (h, name, i, dataset = 0) => h.page.evaluate(([n, k, d]) => window.qvChartPixel(n, k, d), [name, i, dataset]);
const data = (h, name, label) => h.page.evaluate(([n, l]) => window.qvChartData(n, l), [name, label]);
const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout: 20000 });
const userPeaksShown = (h) => h.page.locator('[data-cell="user-bpm"]').textContent();

// Until the named chart exists (or, with `gone`, does not) and has stopped
// moving: hit tests use the drawn places of the points.
async function settled(h, name, { gone = false } = {}) {
  await afterTwoFrames(h.page);
  await h.page.waitForFunction(
    ([n, g]) => {
      const i = window.qvChartInfo(n);
      return g ? i === null : i !== null && !i.animating;
    },
    [name, gone],
    { timeout: 10000, polling: 50 },
  );
}

async function load(h, id) {
  const before = h.callsTo('get_record').filter((c) => c.state === 'answered').length;
  if (id === 1) {
    await h.page.getByRole('button', { name: 'Load Record' }).click();
  } else {
    await h.page.keyboard.press('d');
  }
  await h.waitFor(() => h.callsTo('get_record').filter((c) => c.state === 'answered').length > before, 20000, 'the record read');
  await idle(h);
  await h.page.waitForFunction((want) => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === String(want), id);
}

async function clickSample(h, i, name = MAIN) {
  const p = await pixel(h, name, i);
  assert.ok(p && p.inArea, `sample ${i} is in the plot area`);
  await h.page.mouse.click(p.x, p.y);
  await settled(h, name);
}

async function drag(h, from, to) {
  await h.page.mouse.move(from.x, from.y);
  await h.page.mouse.down();
  await h.page.mouse.move((from.x + to.x) / 2, to.y, { steps: 3 });
  await h.page.mouse.move(to.x, to.y, { steps: 3 });
  await h.page.mouse.up();
  await settled(h, MAIN);
}

// Clicks somewhere in the plot area of `name` away from any point.
async function clickPlotArea(h, name) {
  const { area } = await info(h, name);
  await h.page.mouse.click((area.left + area.right) / 2, area.bottom - 3);
}

const markerXs = async (h) => (await data(h, MAIN, 'Peaks')).map((m) => m.x);
const styleOf = async (h, i, name = MAIN) => (await pixel(h, name, i)).style;

describe('ECG chart: marking', () => {
  test('a click marks a sample and a second click unmarks it; a marker or a computer peak behaves as marked', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      // The computer's peaks, 14 samples back, colour their samples and carry the markers.
      assert.deepEqual(
        await markerXs(h),
        PC.map((p) => p - 14 + 1),
      );
      assert.deepEqual(await styleOf(h, PC[0] - 14), { fill: FILTER, border: FILTER, radius: 5 });
      assert.deepEqual(await styleOf(h, REJECTS[0] - 14), { fill: REJECT, border: REJECT, radius: 5 });
      assert.deepEqual(await styleOf(h, 60), { fill: TRANSPARENT, border: '#4287f5', radius: 3 });
      assert.equal((await info(h, MAIN)).yTitle, 'Amplitude (a.u.)');
      assert.equal((await info(h, SIDE)).yTitle, '');

      await clickSample(h, 60);
      assert.deepEqual(await styleOf(h, 60), { fill: USER, border: USER, radius: 5 });
      assert.deepEqual(await markerXs(h), [61], 'the markers follow the user peaks');
      // The side chart shares the fill.
      assert.equal((await styleOf(h, 60, SIDE)).fill, USER);
      assert.equal((await userPeaksShown(h)).trim(), '1');

      await clickSample(h, 60);
      assert.deepEqual(await styleOf(h, 60), { fill: TRANSPARENT, border: '#4287f5', radius: 3 });
      assert.deepEqual(
        await markerXs(h),
        PC.map((p) => p - 14 + 1),
        'back to the computer peaks',
      );

      // A rejected peak marked: user fill on the rejected border.
      await clickSample(h, REJECTS[0] - 14);
      assert.deepEqual(await styleOf(h, REJECTS[0] - 14), { fill: USER, border: REJECT, radius: 5 });
      // A marker under the pointer: nothing happens.
      const marker = await pixel(h, MAIN, 0, 1);
      await h.page.mouse.click(marker.x, marker.y);
      await settled(h, MAIN);
      assert.deepEqual(await markerXs(h), [REJECTS[0] - 14 + 1]);
    } finally {
      await h.close();
    }
  });

  test('a 10 px drag marks like a click; a 40 px drag zooms and marks nothing', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      const full = (await info(h, MAIN)).x;
      assert.deepEqual(full, { min: 1, max: SAMPLES });

      const at = await pixel(h, MAIN, 400);
      await drag(h, { x: at.x - 10, y: at.y }, at);
      assert.deepEqual(await styleOf(h, 400), { fill: USER, border: USER, radius: 5 });
      assert.deepEqual((await info(h, MAIN)).x, full, 'no zoom');

      const to = await pixel(h, MAIN, 700);
      await drag(h, { x: to.x - 40, y: to.y }, to);
      const zoomed = (await info(h, MAIN)).x;
      assert.ok(zoomed.min > 600 && zoomed.max < 800, `zoomed to ${JSON.stringify(zoomed)}`);
      assert.deepEqual(await markerXs(h), [401], 'the click that ended the drag marked nothing');
      assert.equal((await styleOf(h, 700)).fill, TRANSPARENT);
      // The side chart does not zoom with it.
      assert.deepEqual((await info(h, SIDE)).x, full);
    } finally {
      await h.close();
    }
  });

  test('the wheel zooms along x and stops at the full range; "Reset zoom" returns to it', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      const { area, y } = await info(h, MAIN);
      const mid = { x: (area.left + area.right) / 2, y: (area.top + area.bottom) / 2 };
      await h.page.mouse.move(mid.x, mid.y);
      for (let i = 0; i < 3; i++) await h.page.mouse.wheel(0, -100);
      await settled(h, MAIN);
      const zoomed = await info(h, MAIN);
      assert.ok(zoomed.x.max - zoomed.x.min < SAMPLES - 1, `zoomed in to ${JSON.stringify(zoomed.x)}`);
      assert.deepEqual(zoomed.y, y, 'y does not zoom');
      for (let i = 0; i < 12; i++) await h.page.mouse.wheel(0, 100);
      await settled(h, MAIN);
      assert.deepEqual((await info(h, MAIN)).x, { min: 1, max: SAMPLES }, 'zooming out stops at the full range');

      for (let i = 0; i < 3; i++) await h.page.mouse.wheel(0, -100);
      await settled(h, MAIN);
      assert.notDeepEqual((await info(h, MAIN)).x, { min: 1, max: SAMPLES });
      await h.page.getByRole('button', { name: 'Reset zoom' }).click();
      await settled(h, MAIN);
      assert.deepEqual((await info(h, MAIN)).x, { min: 1, max: SAMPLES });
    } finally {
      await h.close();
    }
  });
});

// Taken with the pointer away from the charts: a tooltip may lie over the
// axis strips.
async function axisStrips(h, name) {
  await h.page.mouse.move(2, 2);
  await settled(h, name);
  return chartStrips(h.page, name);
}

// The pixels of both charts as the input drew them, and as a whole update
// without animation draws them right after (the pointer and tooltip where
// they are): equal when the input drew what a full update would.
async function drawnAsUpdated(h) {
  await settled(h, MAIN);
  await settled(h, SIDE);
  return h.page.evaluate(() => {
    const grab = () => ({ main: window.qvChartPixelSum('ecg-main'), side: window.qvChartPixelSum('ecg-side') });
    const drawn = grab();
    window.qvUpdateChartNow('ecg-main');
    window.qvUpdateChartNow('ecg-side');
    return { drawn, updated: grab() };
  });
}

// Runs `body(h)` on the page with record 1 loaded and both its charts at
// rest, and closes the page after.
async function onRecord1(body) {
  const { h } = await start();
  try {
    await load(h, 1);
    await settled(h, MAIN);
    await settled(h, SIDE);
    await body(h);
  } finally {
    await h.close();
  }
}

// That the input just made drew both charts as a full update would.
async function assertDrawnAsUpdated(h, what) {
  const { drawn, updated } = await drawnAsUpdated(h);
  assert.deepEqual(drawn, updated, what);
}

// The main chart zoomed in by a drag from sample 500 to sample 800.
async function zoomByDrag(h) {
  const from = await pixel(h, MAIN, 500);
  const to = await pixel(h, MAIN, 800);
  await drag(h, from, { x: to.x, y: from.y });
}

describe('ECG chart: what an input draws', () => {
  test('a click that marks, one on a computer peak and one that unmarks draw both charts as a full update does', () =>
    onRecord1(async (h) => {
      await clickSample(h, 300);
      assert.deepEqual(await styleOf(h, 300), { fill: USER, border: USER, radius: 5 });
      assert.equal((await styleOf(h, 300, SIDE)).fill, USER);
      await assertDrawnAsUpdated(h, 'a click that marks');
      await clickSample(h, PC[2] - 14);
      assert.deepEqual(await styleOf(h, PC[2] - 14), { fill: USER, border: FILTER, radius: 5 });
      await assertDrawnAsUpdated(h, 'a click on a computer peak');
      await clickSample(h, 300);
      assert.deepEqual(await styleOf(h, 300), { fill: TRANSPARENT, border: '#4287f5', radius: 3 });
      await assertDrawnAsUpdated(h, 'a click that unmarks');
    }));

  // The zoom plugin draws a drag and a wheel step as it always did.
  test('a drag and wheel steps mark nothing, leave the side chart as it was and draw as a full update does', () =>
    onRecord1(async (h) => {
      await clickSample(h, PC[2] - 14);
      const sideBefore = (await drawnAsUpdated(h)).drawn.side;
      await zoomByDrag(h);
      assert.ok((await info(h, MAIN)).x.min > 450, 'the drag zoomed');
      assert.deepEqual(await markerXs(h), [PC[2] - 14 + 1], 'the drag marked nothing');
      const { area } = await info(h, MAIN);
      await h.page.mouse.move((area.left + area.right) / 2, (area.top + area.bottom) / 2);
      await h.page.mouse.wheel(0, -100);
      await settled(h, MAIN);
      assert.deepEqual(await markerXs(h), [PC[2] - 14 + 1], 'the wheel marked nothing');
      assert.equal((await drawnAsUpdated(h)).drawn.side, sideBefore, 'the side chart after a drag and a wheel step');
      await assertDrawnAsUpdated(h, 'a wheel step in');
      await h.page.mouse.wheel(0, 100);
      await settled(h, MAIN);
      await assertDrawnAsUpdated(h, 'a wheel step out');
    }));

  test('a click on a zoomed chart marks and draws both charts as a full update does', () =>
    onRecord1(async (h) => {
      await clickSample(h, PC[2] - 14);
      await zoomByDrag(h);
      const tip = spikes[6];
      await clickSample(h, tip);
      await assertDrawnAsUpdated(h, 'a click, zoomed in');
      assert.deepEqual(
        await markerXs(h),
        [PC[2] - 14 + 1, tip + 1].sort((a, b) => a - b),
      );
    }));

  test('the marks reach the record file', () =>
    onRecord1(async (h) => {
      const tip = spikes[6];
      await clickSample(h, PC[2] - 14);
      await clickSample(h, tip);
      const marked = [PC[2] - 14, tip].sort((a, b) => a - b);
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      const save = await h.waitForCall('save_record', { answered: true });
      assert.deepEqual(
        [...save.args.saveData.peaks].sort((a, b) => a - b),
        marked,
      );
      await idle(h);
      // Read back from the record file.
      await load(h, 1);
      const read = h
        .callsTo('get_record')
        .filter((c) => c.state === 'answered')
        .at(-1);
      assert.deepEqual(
        [...JSON.parse(read.value).rPoints.user].sort((a, b) => a - b),
        marked,
      );
    }));
});

describe("ECG chart: drawn within the input's task", () => {
  test('the next record and a wheel step are drawn before the task that brings them ends, without animation', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      // What the main chart is at the moment the statistics table shows
      // record 2: its mutation callback runs right after the task's own
      // work, before any frame callback could draw.
      await h.page.evaluate(() => {
        const table = document.querySelector('table[aria-label="Statistics"]');
        const before = window.qvChartInfo('ecg-main').frames;
        window.__qvAtRecord = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (table.dataset.record !== '2') return;
            observer.disconnect();
            const i = window.qvChartInfo('ecg-main');
            resolve({ drawn: i.frames - before, animating: i.animating, title: i.title });
          });
          observer.observe(table, { attributes: true, attributeFilter: ['data-record'] });
        });
      });
      await load(h, 2);
      const atRecord = await h.page.evaluate(() => window.__qvAtRecord);
      assert.ok(atRecord.drawn >= 1, `the main chart drew record 2 in that task (${atRecord.drawn} frames)`);
      assert.equal(atRecord.animating, false, 'no animation runs after the next record');
      assert.match(atRecord.title, /^Record #: 2 /);
      await settled(h, MAIN);

      const step = (deltaY) =>
        h.page.evaluate((d) => {
          const canvas = document.querySelector('canvas[aria-label="Main chart"]');
          const before = window.qvChartInfo('ecg-main');
          const { area } = before;
          const event = new WheelEvent('wheel', { clientX: (area.left + area.right) / 2, clientY: (area.top + area.bottom) / 2, deltaY: d, bubbles: true, cancelable: true });
          canvas.dispatchEvent(event);
          const after = window.qvChartInfo('ecg-main');
          return { before: before.x, after: after.x, drawn: after.frames - before.frames, animating: after.animating, prevented: event.defaultPrevented };
        }, deltaY);
      const zoomIn = await step(-100);
      assert.equal(zoomIn.drawn, 1, "the step in was drawn once, in the wheel event's task");
      assert.equal(zoomIn.animating, false);
      assert.equal(zoomIn.prevented, true, 'the page does not scroll with the step');
      // A tenth of the range taken away, about the pointer.
      const span = (x) => x.max - x.min;
      assert.ok(Math.abs(span(zoomIn.after) - span(zoomIn.before) * 0.9) < 1, `zoomed in from ${JSON.stringify(zoomIn.before)} to ${JSON.stringify(zoomIn.after)}`);
      const zoomOut = await step(100);
      assert.equal(zoomOut.drawn, 1, "the step out was drawn once, in the wheel event's task");
      assert.equal(zoomOut.animating, false);
      assert.ok(span(zoomOut.after) > span(zoomOut.before), `zoomed out from ${JSON.stringify(zoomOut.before)} to ${JSON.stringify(zoomOut.after)}`);
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: the plot stays put', () => {
  test('marking the first peak of a zoomed unprocessed record, and unmarking the last, keeps the plot area, the labels and the axis strips', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await load(h, 2);
      await settled(h, MAIN);
      await settled(h, SIDE, { gone: true });
      assert.deepEqual(await markerXs(h), [], 'no peaks of any kind');
      const spike = 481; // an R tip of the written record
      const from = await pixel(h, MAIN, 400);
      const to = await pixel(h, MAIN, 650);
      await drag(h, from, { x: to.x, y: from.y });
      const zoomed = (await info(h, MAIN)).x;
      assert.ok(zoomed.max - zoomed.min > 200 && zoomed.max - zoomed.min < 300, `zoomed to ${JSON.stringify(zoomed)}`);
      const before = await axisStrips(h, MAIN);
      await clickSample(h, spike);
      assert.deepEqual(await markerXs(h), [spike + 1], 'the first peak marked');
      assert.deepEqual(await axisStrips(h, MAIN), before, 'marking the first peak');
      // The next tip, where it was drawn before the first mark.
      await clickSample(h, spike + 120);
      assert.deepEqual(await markerXs(h), [spike + 1, spike + 121]);
      await clickSample(h, spike + 120);
      await clickSample(h, spike);
      assert.deepEqual(await markerXs(h), [], 'the last peak unmarked');
      assert.deepEqual(await axisStrips(h, MAIN), before, 'unmarking the last peak');
      await h.page.getByRole('button', { name: 'Reset zoom' }).click();
      await settled(h, MAIN);
      const full = await axisStrips(h, MAIN);
      await clickSample(h, SAMPLES - 1);
      assert.deepEqual(await axisStrips(h, MAIN), full, 'marking the last sample, not zoomed');
    } finally {
      await h.close();
    }
  });

  test('on a processed record, marks at the ends of the record leave both charts where they are', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      const before = { main: await axisStrips(h, MAIN), side: await axisStrips(h, SIDE) };
      await clickSample(h, SAMPLES - 1);
      await settled(h, SIDE);
      assert.equal((await styleOf(h, SAMPLES - 1, SIDE)).radius, 5, 'the last sample marked');
      assert.deepEqual({ main: await axisStrips(h, MAIN), side: await axisStrips(h, SIDE) }, before);
      await clickSample(h, SAMPLES - 1);
      await settled(h, SIDE);
      assert.deepEqual({ main: await axisStrips(h, MAIN), side: await axisStrips(h, SIDE) }, before, 'unmarked again');
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: arrangement', () => {
  test('a click on the side chart swaps the charts and a second one swaps back; the marks go along', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, SIDE);
      await clickSample(h, 300);
      assert.match((await info(h, MAIN)).title, /^Record #: 1 {4}- {4}ECG Sampling Frequency: {2}150 Hz {4}- {4}04\.03\.24 09:00:00/);
      assert.equal((await info(h, SIDE)).title, 'Bandpass');

      await clickPlotArea(h, SIDE);
      await settled(h, MAIN);
      await settled(h, SIDE);
      assert.equal((await info(h, MAIN)).title, 'Bandpass');
      assert.match((await info(h, SIDE)).title, /^Record #: 1 /);
      assert.equal((await info(h, MAIN)).yTitle, 'Amplitude (a.u.)');
      assert.deepEqual(await markerXs(h), [301], 'the band-pass chart carries the markers now');
      assert.deepEqual(await data(h, SIDE, 'Peaks'), []);
      assert.equal((await styleOf(h, 300)).fill, USER);
      // A click on the band-pass main chart marks an ECG sample.
      await clickSample(h, 500);
      assert.deepEqual(await markerXs(h), [301, 501]);
      assert.equal((await styleOf(h, 500, SIDE)).fill, USER);

      await clickPlotArea(h, SIDE);
      await settled(h, MAIN);
      assert.match((await info(h, MAIN)).title, /^Record #: 1 /);
      assert.deepEqual(await markerXs(h), [301, 501]);
    } finally {
      await h.close();
    }
  });

  test('a record without band-pass: the side place stays empty, or in the swapped arrangement the main place', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await load(h, 2);
      await settled(h, MAIN);
      assert.equal(await info(h, SIDE), null, 'no side chart');
      await clickSample(h, 250);
      assert.equal((await styleOf(h, 250)).fill, USER);

      await h.page.keyboard.press('a'); // record 1, which has a band-pass series
      await h.page.waitForFunction(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === '1');
      await idle(h);
      await settled(h, SIDE);
      await clickPlotArea(h, SIDE); // swapped
      await settled(h, MAIN);
      await load(h, 2);
      await settled(h, SIDE);
      assert.equal(await info(h, MAIN), null, 'the main place stays empty');
      assert.match((await info(h, SIDE)).title, /^Record #: 2 /);
      await clickPlotArea(h, SIDE); // back
      await settled(h, MAIN);
      assert.match((await info(h, MAIN)).title, /^Record #: 2 /);
      assert.equal(await info(h, SIDE), null);
      await clickSample(h, 250);
      assert.equal((await styleOf(h, 250)).fill, USER);
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: no record, and a failed load', () => {
  test('the clear key with no record saves nothing; a failed record read of a new recording keeps the record and its charts, and the clear key saves into its own record file', async () => {
    const { h, f } = await start();
    try {
      // The clear key finds no record: nothing is saved.
      await h.page.keyboard.press('c');
      await afterTwoFrames(h.page);
      assert.equal(h.callsTo('save_record').length, 0);

      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      await pickFile(h.page, '.HAT file', f.other);
      await idsTaken(h, 'get_ids_from_hat', f.other);
      h.fail('get_record', 'Could not locate record', { times: 1 });
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await h.waitForCall('get_record', { where: (a) => a.hatFile === f.other, answered: true });
      await idle(h);
      await settled(h, MAIN);
      await settled(h, SIDE);
      assert.equal(await h.page.getByRole('button', { name: 'Clear Points' }).count(), 1);
      await h.page.keyboard.press('c');
      const save = await h.waitForCall('save_record', { answered: true });
      assert.equal(save.ok, true, JSON.stringify(save.error));
      assert.deepEqual([save.args.protobufFile, save.args.recordId], [path.join(f.work, 'C.protobuf'), 1]);
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: Clear Points and the save', () => {
  // The button and the key clear alike.
  for (const way of [
    { name: 'the "Clear Points" button', clear: (h) => h.page.getByRole('button', { name: 'Clear Points' }).click() },
    { name: 'the clear key', clear: (h) => h.page.keyboard.press('c') },
  ]) {
    test(`${way.name} saves no peaks, BPM -1 and no adoption`, () =>
      onRecord1(async (h) => {
        await clickSample(h, 300);
        await clickSample(h, REJECTS[0] - 14);
        await way.clear(h);
        const save = await h.waitForCall('save_record', { answered: true });
        assert.ok(save.ok, save.error);
        assert.deepEqual(save.args.saveData.peaks, []);
        assert.equal(save.args.saveData.bpm, -1);
        assert.equal(save.args.saveData.hrv_sdnn, -1);
        await idle(h);
        await settled(h, MAIN);
        assert.equal((await styleOf(h, 300)).fill, TRANSPARENT);
        assert.deepEqual(await styleOf(h, REJECTS[0] - 14), { fill: REJECT, border: REJECT, radius: 5 });
        assert.deepEqual(
          await markerXs(h),
          PC.map((p) => p - 14 + 1),
          'the markers show the computer peaks',
        );
      }));
  }

  test('the clear key is dropped while a load runs, and clears once the load has ended', () =>
    onRecord1(async (h) => {
      await clickSample(h, 300);
      const held = h.hold('get_record', { where: (a) => a.id === 2 });
      await h.page.keyboard.press('d');
      await held.arrived;
      await h.page.keyboard.press('c');
      // Two frames after the press the page has handled it and drawn what
      // it changed.
      await afterTwoFrames(h.page);
      assert.equal(h.callsTo('save_record').length, 0, 'no save while busy');
      assert.equal((await styleOf(h, 300)).fill, USER, 'the peak stays');
      assert.equal((await userPeaksShown(h)).trim(), '1');
      await held.release({ error: 'held and dropped' });
      await idle(h);
      assert.equal(h.callsTo('save_record').length, 0, 'the press was dropped, not kept for later');

      await h.page.keyboard.press('c');
      const save = await h.waitForCall('save_record', { answered: true });
      assert.deepEqual(save.args.saveData.peaks, []);
    }));

  test('Save without user peaks sends the computer peaks 14 samples back and shows them as user peaks', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      const save = await h.waitForCall('save_record', { answered: true });
      const adopted = PC.map((p) => p - 14);
      assert.deepEqual(save.args.saveData.peaks, adopted);
      assert.ok(save.args.saveData.bpm > 0);
      await idle(h);
      await settled(h, MAIN);
      for (const s of [adopted[0], adopted.at(-1)]) assert.deepEqual(await styleOf(h, s), { fill: USER, border: FILTER, radius: 5 });
      assert.deepEqual(await styleOf(h, REJECTS[0] - 14), { fill: REJECT, border: REJECT, radius: 5 }, 'the rejected peak is not adopted');
      // A click now unmarks an adopted peak: the computer peak shows again.
      await clickSample(h, adopted[0]);
      assert.deepEqual(await styleOf(h, adopted[0]), { fill: FILTER, border: FILTER, radius: 5 });
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: controls', () => {
  test('the axis switch moves the x values and markers to milliseconds, marks there, and moves them back', () =>
    onRecord1(async (h) => {
      await clickSample(h, 300);
      await h.page.getByRole('switch', { name: 'x axis' }).click();
      await settled(h, MAIN);
      const main = await info(h, MAIN);
      assert.equal(main.firstLabel, 0);
      assert.equal(main.lastLabel, Math.round(((SAMPLES - 1) * 1000) / FREQUENCY));
      assert.deepEqual(main.x, { min: 0, max: main.lastLabel });
      assert.equal((await info(h, SIDE)).lastLabel, main.lastLabel);
      assert.deepEqual(await markerXs(h), [2000]);
      // Marking still works in time mode, at the new pixels.
      await clickSample(h, 450);
      assert.deepEqual(await markerXs(h), [2000, 3000]);
      await h.page.getByRole('switch', { name: 'x axis' }).click();
      await settled(h, MAIN);
      assert.deepEqual(await markerXs(h), [301, 451]);
    }));

  test('over a user peak the tooltip gives the interval to the one before', () =>
    onRecord1(async (h) => {
      await clickSample(h, 300);
      await clickSample(h, 450);
      const over = await pixel(h, MAIN, 450);
      await h.page.mouse.move(over.x, over.y);
      await settled(h, MAIN);
      assert.deepEqual((await info(h, MAIN)).tooltipFooter, ['ms to prev peak: 1000']);
    }));

  test('the median line of the ECG samples: on the chart that shows, and on the band-pass chart in its place; gone when unchecked', () =>
    onRecord1(async (h) => {
      const values = Array.from({ length: SAMPLES }, (_, s) => sample(s)).sort((a, b) => a - b);
      const median = (values[SAMPLES / 2 - 1] + values[SAMPLES / 2]) / 2;
      await h.page.getByLabel('Show median line').check();
      await settled(h, MAIN);
      const line = await data(h, MAIN, 'Median');
      assert.equal(line.length, SAMPLES);
      assert.ok(line.every((v) => v === median));
      assert.deepEqual(await data(h, SIDE, 'Median'), [], 'the side chart takes it when next built');
      await clickPlotArea(h, SIDE);
      await settled(h, SIDE);
      assert.equal((await data(h, MAIN, 'Median')).length, SAMPLES, 'the band-pass chart carries the ECG median');
      assert.equal((await data(h, SIDE, 'Median')).length, SAMPLES);
      await h.page.getByLabel('Show median line').uncheck();
      await settled(h, MAIN);
      assert.deepEqual(await data(h, MAIN, 'Median'), []);
    }));

  test('the y bounds: 0 sets nothing, a bound past the samples widens the range, one inside them cuts nothing; the side chart keeps its own until rebuilt', () =>
    onRecord1(async (h) => {
      await h.page.getByPlaceholder('max').fill('0');
      await settled(h, MAIN);
      let main = await info(h, MAIN);
      assert.equal(main.suggested.max, null, 'a bound of 0 sets nothing');
      const top = main.y.max;
      await h.page.getByPlaceholder('max').fill('2000');
      await h.page.getByPlaceholder('min').fill('100');
      await settled(h, MAIN);
      main = await info(h, MAIN);
      assert.ok(main.y.max >= 2000 && main.y.min <= 100, `widened to ${JSON.stringify(main.y)}`);
      assert.ok(main.y.max > top);
      await h.page.getByPlaceholder('min').fill('700');
      await settled(h, MAIN);
      assert.ok((await info(h, MAIN)).y.min <= 500, 'a min above the lowest sample cuts nothing');
      assert.deepEqual((await info(h, SIDE)).suggested, { min: null, max: null }, 'the side chart keeps its bounds until rebuilt');
    }));
});

// The canvas of a chart drawn once with its circles in runs and once one by
// one (tests/chart-pixels.mjs), pixels differing by more than an eighth of
// the scale counted.
function runsAgainstSingles(h, name) {
  const label = name === 'ecg-main' ? 'Main chart' : 'Side chart';
  return h.page.evaluate(runsAgainstLibraryInPage, { name, label, over: 32 });
}

// The x axis's labels as drawn: whole numbers only, none over another.
function assertWholeApartLabels(main, where) {
  assert.ok(main.xTicks.length >= 2, `${where}: labels ${JSON.stringify(main.xTicks)}`);
  for (const t of main.xTicks) {
    assert.ok(Number.isInteger(t.value), `${where}: label at ${t.value}`);
    assert.match(t.label, /^[\d,]+$/, `${where}: label "${t.label}"`);
  }
  if (main.xLabelRotation !== 0) return;
  const boxes = [...main.xTicks].sort((a, b) => a.x - b.x);
  for (let i = 1; i < boxes.length; i++) {
    const gap = boxes[i].x - boxes[i].width / 2 - (boxes[i - 1].x + boxes[i - 1].width / 2);
    assert.ok(gap > 0, `${where}: "${boxes[i - 1].label}" and "${boxes[i].label}" overlap`);
  }
}

describe('ECG chart: drawing', () => {
  test('the circles drawn in runs give the pixels of the point-by-point drawing, with every state on the chart', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await clickSample(h, 300);
      await clickSample(h, PC[1] - 14);
      await h.page.mouse.move(5, 5);
      await settled(h, MAIN);
      await settled(h, SIDE);
      assert.deepEqual(await styleOf(h, 60), { fill: TRANSPARENT, border: '#4287f5', radius: 3 });
      assert.deepEqual(await styleOf(h, 300), { fill: USER, border: USER, radius: 5 });
      assert.deepEqual(await styleOf(h, PC[0] - 14), { fill: FILTER, border: FILTER, radius: 5 });
      assert.deepEqual(await styleOf(h, REJECTS[0] - 14), { fill: REJECT, border: REJECT, radius: 5 });
      assert.deepEqual(await styleOf(h, PC[1] - 14), { fill: USER, border: FILTER, radius: 5 });
      for (const name of [MAIN, SIDE]) {
        const c = await runsAgainstSingles(h, name);
        assert.ok(c.inked > 10000, `${name}: something drawn (${JSON.stringify(c)})`);
        // Anti-aliasing differs only at the edges where circles of one run
        // overlap: some pixels, none by much (a point drawn out of
        // its order or style differs by far more).
        assert.ok(c.differing < c.inked / 10, `${name}: ${JSON.stringify(c)}`);
        assert.ok(c.largest <= 80, `${name}: ${JSON.stringify(c)}`);
      }
    } finally {
      await h.close();
    }
  });

  test('a tooltip shows the point as it is after it is marked and unmarked', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await clickSample(h, 300);
      const at = await pixel(h, MAIN, 450);
      await h.page.mouse.move(at.x, at.y);
      await settled(h, MAIN);
      const tip = async () => {
        const i = await info(h, MAIN);
        return { footer: i.tooltipFooter, colors: i.tooltipColors };
      };
      assert.deepEqual(await tip(), { footer: ['ms to prev peak: 1000'], colors: [{ fill: TRANSPARENT, border: '#4287f5' }] });
      await h.page.mouse.click(at.x, at.y);
      await settled(h, MAIN);
      assert.deepEqual(await tip(), { footer: ['ms to prev peak: 1000'], colors: [{ fill: USER, border: USER }] });
      await h.page.mouse.click(at.x, at.y);
      await settled(h, MAIN);
      assert.deepEqual(await tip(), { footer: ['ms to prev peak: 1000'], colors: [{ fill: TRANSPARENT, border: '#4287f5' }] });
      // On a computer peak: marked, the user fill on the computer's border.
      const pc = await pixel(h, MAIN, PC[2] - 14);
      await h.page.mouse.move(pc.x, pc.y);
      await settled(h, MAIN);
      assert.deepEqual((await tip()).colors, [{ fill: FILTER, border: FILTER }]);
      await h.page.mouse.click(pc.x, pc.y);
      await settled(h, MAIN);
      assert.deepEqual((await tip()).colors, [{ fill: USER, border: FILTER }]);
    } finally {
      await h.close();
    }
  });

  test('in "Sample #" mode a zoomed chart labels whole numbers only, none over another', async () => {
    const { h } = await start();
    try {
      await load(h, 1);
      await settled(h, MAIN);
      assertWholeApartLabels(await info(h, MAIN), 'full range');
      const { area } = await info(h, MAIN);
      // Off-centre, so the zoomed ends fall between samples.
      await h.page.mouse.move(area.left + (area.right - area.left) * 0.37, (area.top + area.bottom) / 2);
      for (let step = 1; step <= 12; step++) {
        await h.page.mouse.wheel(0, -100);
        await settled(h, MAIN);
        const main = await info(h, MAIN);
        if (step === 1) assert.ok(!Number.isInteger(main.x.min) || !Number.isInteger(main.x.max), `a fractional range: ${JSON.stringify(main.x)}`);
        assertWholeApartLabels(main, `wheel step ${step}, ${JSON.stringify(main.x)}`);
      }
    } finally {
      await h.close();
    }
  });
});

describe('ECG chart: a long record', () => {
  test('the first load draws each chart once, at the height it keeps', async () => {
    const { h } = await start({ long: true });
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      for (const name of [MAIN, SIDE]) {
        const shown = await info(h, name);
        // Made without its first drawing and drawn a frame later, the main
        // chart is drawn once all the same; a chart drawn before the rows
        // above it were laid out would have been drawn again at its height.
        assert.equal(shown.frames, 1, `${name}: frames drawn`);
        const label = name === MAIN ? 'Main chart' : 'Side chart';
        const box = await h.page.evaluate((l) => {
          const canvas = document.querySelector(`canvas[aria-label="${l}"]`);
          return { canvas: canvas.getBoundingClientRect().height, parent: canvas.parentElement.getBoundingClientRect().height };
        }, label);
        assert.ok(Math.abs(box.canvas - box.parent) < 1, `${name}: canvas ${box.canvas} px in a box of ${box.parent} px`);
      }
    } finally {
      await h.close();
    }
  });
  test('drawn by pixel columns with every peak ringed; zoomed in, every sample and marking the sample under the pointer', async () => {
    const { h } = await start({ long: true });
    try {
      await load(h, 1);
      await settled(h, MAIN);
      await settled(h, SIDE);
      const main = await info(h, MAIN);
      const width = main.area.right - main.area.left;
      // Before its first layout a chart takes its canvas's width for the plot's.
      const canvasWidth = (label) => h.page.evaluate((l) => document.querySelector(`canvas[aria-label="${l}"]`).getBoundingClientRect().width, label);
      const rings = LONG_PC.length + LONG_REJECTS.length;
      assert.deepEqual(main.x, { min: 1, max: LONG });
      assert.ok(main.drawnPoints <= 2 * Math.ceil(await canvasWidth('Main chart')) + 2 + rings, `main: ${main.drawnPoints} points on ${width} px`);
      assert.ok(main.drawnPoints < LONG / 10);
      // Every spike stands at 800 and over; a column holding one keeps it.
      const ecg = await data(h, MAIN, 'ECG');
      assert.ok(Math.max(...ecg) >= 800 && Math.min(...ecg) === Math.min(...Array.from({ length: 240 }, (_, s) => sample(s))));
      // The peaks keep their rings and the markers stay.
      assert.deepEqual(await styleOf(h, LONG_PC[0] - 14), { fill: FILTER, border: FILTER, radius: 5 });
      assert.deepEqual(await styleOf(h, LONG_REJECTS[3] - 14), { fill: REJECT, border: REJECT, radius: 5 });
      assert.equal((await data(h, MAIN, 'Peaks')).length, LONG_PC.length);
      const side = await info(h, SIDE);
      assert.ok(side.drawnPoints <= 2 * Math.ceil(await canvasWidth('Side chart')) + 2 + rings, `side: ${side.drawnPoints} points`);

      // Zoom in on sample 100,000 until the samples stand apart.
      const target = 100000;
      for (let i = 0; i < 6; i++) {
        const now = await info(h, MAIN);
        if (now.x.max - now.x.min < width / 4) break;
        const x = now.area.left + ((target + 1 - now.x.min) / (now.x.max - now.x.min)) * width;
        const y = (now.area.top + now.area.bottom) / 2;
        await drag(h, { x: x - 25, y }, { x: x + 25, y });
      }
      const zoomed = await info(h, MAIN);
      const shown = Math.floor(zoomed.x.max) - Math.ceil(zoomed.x.min) + 1;
      assert.ok(zoomed.x.max - zoomed.x.min < width / 4, `zoomed to ${JSON.stringify(zoomed.x)}`);
      assert.ok(zoomed.drawnPoints >= shown && zoomed.drawnPoints <= shown + 2, `${zoomed.drawnPoints} points for ${shown} samples`);
      const plain = target + 7;
      assert.deepEqual(await styleOf(h, plain), { fill: TRANSPARENT, border: '#4287f5', radius: 3 });
      await clickSample(h, plain);
      assert.deepEqual(await styleOf(h, plain), { fill: USER, border: USER, radius: 5 });
      assert.deepEqual(await markerXs(h), [plain + 1]);
      assertWholeApartLabels(await info(h, MAIN), 'long record zoomed');

      // Zoomed out again the new peak keeps its ring.
      await h.page.getByRole('button', { name: 'Reset zoom' }).click();
      await settled(h, MAIN);
      assert.deepEqual((await info(h, MAIN)).x, { min: 1, max: LONG });
      assert.deepEqual(await styleOf(h, plain), { fill: USER, border: USER, radius: 5 });
      assert.equal((await styleOf(h, plain, SIDE)).fill, USER);
    } finally {
      await h.close();
    }
  });

  test("marks at the data's maximum and minimum, on the plot's top and bottom edge, are drawn whole, and the plot stays put", async () => {
    // One long record (drawn by pixel columns) whose samples peak once at
    // sample 6000 and sink lowest once at 9000, on round values the y axis
    // ends at.
    const TOP = 6000;
    const BOTTOM = 9000;
    const value = (s) => (s === TOP ? 1000 : s === BOTTOM ? 200 : sample(s));
    const { h } = await start({ hat: hatText([1], 12000, value) });
    try {
      await load(h, 1);
      await settled(h, MAIN);
      // How far the user colour reaches up and down from the centre of
      // sample `index` (device pixels), the pointer away (no tooltip over
      // it). Straight up and down from the centre the peak marker's
      // diagonal cross leaves the ring's colour in sight.
      const reach = async (index) => {
        await h.page.mouse.move(2, 2);
        await settled(h, MAIN);
        const at = await pixel(h, MAIN, index);
        return colourReach(
          h.page,
          'Main chart',
          at,
          [1, 3, 5].map((k) => parseInt(USER.slice(k, k + 2), 16)),
        );
      };
      const before = await info(h, MAIN);
      const strips = await axisStrips(h, MAIN);
      const cases = [
        { name: 'the maximum', index: TOP, edge: 'top' },
        { name: 'the minimum', index: BOTTOM, edge: 'bottom' },
      ];
      for (const c of cases) {
        const at = await pixel(h, MAIN, c.index);
        assert.ok(Math.abs(at.y - before.area[c.edge]) < 1, `${c.name} stands on the plot's ${c.edge} edge (${at.y}, ${before.area[c.edge]})`);
        await clickSample(h, c.index);
        assert.deepEqual(await styleOf(h, c.index), { fill: USER, border: USER, radius: 5 }, `${c.name} marked`);
        const { up, down, radius } = await reach(c.index);
        assert.ok(up >= radius - 1 && down >= radius - 1, `${c.name}: the mark reaches ${radius} px both ways (up ${up}, down ${down})`);
      }
      assert.deepEqual(await markerXs(h), [TOP + 1, BOTTOM + 1]);
      const after = await info(h, MAIN);
      assert.deepEqual({ area: after.area, x: after.x }, { area: before.area, x: before.x }, 'the marks leave the plot area and the x range where they were');
      assert.deepEqual(await axisStrips(h, MAIN), strips, 'and the axes as they were drawn');
    } finally {
      await h.close();
    }
  });
});
