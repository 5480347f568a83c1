// What only the ACT view does, in Chromium against the real native side,
// on small activity recordings the tests write: a load and a save with the
// files it leaves, a file whose records the reader drops (the record shown
// before stays); the chart: marking at the points' pixels, the axis
// buttons, the median line, zoom, "Clear points", and a record without a
// sampling frequency. The rules it shares with the ECG view are in
// views.test.mjs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { afterTwoFrames, chartStrips, colourReach, idle, shows, until } from './harness.mjs';
import { actText } from './recordings.mjs';
import { ACT, openTab, startView, viewOf } from './views.mjs';

// rec/A.ACT (ids 1 to 3), rec/B.ACT (ids 11, 12; 12 without a sampling
// frequency), the working folders rec/w1 (chosen at start) and rec/w2.
const start = (options) => startView(ACT, options);

const message = (h) => h.page.locator(ACT.message);
const cell = (h, name) => viewOf(ACT, h).cell(name);
const commands = (h, names) => viewOf(ACT, h).commands(names);
const pickAct = (h, file) => viewOf(ACT, h).pick(file);
const pickId = (h, id) => viewOf(ACT, h).pickId(id);
const loadShown = (h, id) => viewOf(ACT, h).loadShown(id);
const LOADS = [ACT.commands.recording, ACT.commands.record];

// The activity record file decoded by the program's own command driver is
// not at hand in the flows; the BPM table and the comments file are text.
const bpmRows = (file) =>
  readFileSync(file, 'utf8')
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((line) => line.split('\t').map((c) => c.trim()));

describe('ACT view: loading and saving', () => {
  test('a record loads with the table from its peaks; the save sends them ascending and writes the BPM table', async () => {
    const { h, f } = await start();
    try {
      // Peaks stored out of order, with values that do not belong to them.
      await h.invoke('get_act_from_file', { actFile: f.A, workingDir: f.w1 });
      const stored = await h.invoke('save_act_record', {
        protobufFile: path.join(f.w1, 'A.protobuf'),
        recordId: 2,
        saveData: { peaks: [200, 100, 150], bpm_user: 99, hz_user: 9, comment: 'stairs', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 },
      });
      assert.equal(stored.ok, true, JSON.stringify(stored));

      await pickAct(h, f.A);
      await pickId(h, 2);
      await loadShown(h, 2);
      assert.deepEqual(commands(h, LOADS), LOADS);
      assert.deepEqual(h.callsTo('get_act_record')[0].args, { id: 2, idx: -1 });
      assert.deepEqual(
        [await cell(h, 'user-bpm'), await cell(h, 'user-hz'), await cell(h, 'user-peaks'), await cell(h, 'logger-variance'), await cell(h, 'logger-act')],
        ['30', '0.5', '3', '2.25', '42'],
      );
      assert.equal(await h.page.inputValue('select[aria-label="Time zone"]'), 'Europe/Berlin');
      assert.equal(
        await h.page
          .getByRole('button', { name: 'Comment', exact: true })
          .textContent()
          .then((t) => t.trim()),
        'stairs',
      );
      assert.equal((await message(h).textContent()).trim(), '');

      await h.page.keyboard.press('s');
      const save = await h.waitForCall('save_act_record', { answered: true });
      assert.equal(save.ok, true, JSON.stringify(save.error));
      assert.deepEqual(save.args, {
        hatFile: f.A,
        workingDir: f.w1,
        protobufFile: path.join(f.w1, 'A.protobuf'),
        recordId: 2,
        saveData: { peaks: [100, 150, 200], bpm_user: 30, hz_user: 0.5, comment: 'stairs', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 },
      });
      const bpm = await h.waitForCall('write_to_bpm_file', { answered: true });
      assert.deepEqual(bpm.args, { filename: 'A', workingDir: f.w1, datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f' });
      assert.equal(bpm.ok, true);
      await idle(h);
      assert.equal((await message(h).textContent()).trim(), '');
      // Row of record 2: 01.07.2024 10:01:00 in Berlin is 08:01:00 UTC.
      assert.deepEqual(bpmRows(path.join(f.w1, 'A.BPM')), [['2', '01.07.2024 10:01:00,000', '1719820860', '30', '0.5', '3', '2.25', '42', 'stairs']]);
      assert.match(readFileSync(path.join(f.w1, 'A-comments.txt'), 'utf8'), /^2 {5}\tstairs$/m);
      assert.equal(await h.page.locator('[data-info="user"]').textContent(), '1');
    } finally {
      await h.close();
    }
  });

  test('a file whose records the reader drops: "Error getting record", and the record shown before stays drawn and usable, also after the other tab', async () => {
    // B's header declares no x column, so the reader keeps none of its lines.
    const noX = () => actText([11, 12]).replace(/^#7\tSeries\t0\tXn\n/m, '');
    const { h, f } = await startView({ ...ACT, write: { ...ACT.write, B: noX } });
    try {
      const v = viewOf(ACT, h);
      const area = h.page.locator('section[aria-label="ACT chart area"]');
      const records = h.page.getByRole('navigation', { name: 'Records' });
      // The chart's pixels with the pointer away from it.
      const picture = async () => {
        await h.page.mouse.move(2, 2);
        await settled(h);
        return h.page.evaluate(() => window.qvChartPixelSum('act'));
      };
      await pickAct(h, f.A);
      await pickId(h, 2);
      await loadShown(h, 2);
      await clickAt(h, 10);
      await until(async () => (await peaksShown(h)) === '1', 'a peak marked');
      const before = await picture();

      await pickAct(h, f.B);
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(shows(message(h), 'Error getting record'), 'the failed load');
      await idle(h);
      assert.equal(await v.shownRecord(), '2', 'the table still shows record 2');
      assert.ok(await area.isVisible(), 'the chart area is shown');
      assert.ok(await records.isVisible(), 'the navigation row is shown');
      assert.equal((await chartInfo(h)).labels, 251);
      assert.equal(await picture(), before, 'the chart drawn as before');

      // Still usable: a second peak, and the save goes to A's record file.
      await clickAt(h, 20);
      await until(async () => (await peaksShown(h)) === '2', 'a second peak marked');
      await h.page.keyboard.press('s');
      const save = await h.waitForCall('save_act_record', { answered: true });
      assert.equal(save.ok, true, JSON.stringify(save.error));
      assert.deepEqual([save.args.protobufFile, save.args.recordId, save.args.saveData.peaks], [path.join(f.w1, 'A.protobuf'), 2, [10, 20]]);
      await h.waitForCall('write_to_bpm_file', { answered: true });
      await idle(h);

      // The other tab and back: record 2 of A again, with its two peaks.
      await openTab(h, 'ECG');
      await openTab(h, 'ACT');
      await until(v.recordIs(2), 'record 2 reloaded');
      await idle(h);
      assert.equal(await peaksShown(h), '2');
      assert.ok(await area.isVisible(), 'the chart area is shown again');
      assert.ok(await records.isVisible(), 'the navigation row is shown again');
      assert.equal((await chartInfo(h)).labels, 251);
      assert.equal((await styleAt(h, 20)).radius, 5, 'the saved peak drawn marked');
      assert.equal((await message(h).textContent()).trim(), '');
    } finally {
      await h.close();
    }
  });
});

// ---- the chart ----

const chartInfo = (h) => h.page.evaluate(() => window.qvChartInfo('act'));
const chartData = (h, label) => h.page.evaluate((l) => window.qvChartData('act', l), label);
// Hit tests use the points' drawn places: wait until they have arrived.
async function settled(h) {
  await afterTwoFrames(h.page);
  await h.page.waitForFunction(() => window.qvChartInfo('act') && !window.qvChartInfo('act').animating, null, { timeout: 10000 });
}
async function pixel(h, index) {
  await settled(h);
  const at = await h.page.evaluate((i) => window.qvChartPixel('act', i), index);
  assert.ok(at && at.inArea, `measurement ${index} lies in the plot area`);
  return at;
}
async function clickAt(h, index) {
  const at = await pixel(h, index);
  await h.page.mouse.click(at.x, at.y);
}
const peaksShown = (h) => cell(h, 'user-peaks');
const styleAt = async (h, index) => (await pixel(h, index)).style;

// The chart's pixels as the input drew them, and as a whole update without
// animation draws them right after (the pointer and tooltip where they
// are): equal when the input drew what a full update would.
async function drawnAsUpdated(h) {
  await settled(h);
  return h.page.evaluate(() => {
    const grab = () => window.qvChartPixelSum('act');
    const drawn = grab();
    window.qvUpdateChartNow('act');
    return { drawn, updated: grab() };
  });
}

// A drag from measurement `from` to `to`: the chart zooms to about that
// stretch; answers the x range it shows.
async function zoomIn(h, from, to) {
  const a = await pixel(h, from);
  const b = await pixel(h, to);
  await h.page.mouse.move(a.x, a.y);
  await h.page.mouse.down();
  await h.page.mouse.move(b.x, a.y, { steps: 5 });
  await h.page.mouse.up();
  await settled(h);
  const x = (await chartInfo(h)).x;
  assert.ok(x.min > from - 10 && x.max < to + 10, `zoomed to ${JSON.stringify(x)}`);
  return x;
}

describe('ACT chart', () => {
  test('clicks at the pixels mark and unmark; the marks stay on their measurements across axes; the median follows the axis', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      const info = await chartInfo(h);
      assert.equal(info.title, 'Record #: 1    -    Sampling Frequency:  25 Hz    -    01.07.2024 10:00:00,000');
      assert.deepEqual([info.firstLabel, info.lastLabel], [1, 251]);
      await clickAt(h, 150);
      await clickAt(h, 100);
      await until(async () => (await peaksShown(h)) === '2', 'two peaks counted');
      // Mean interval 50 measurements at 25 per second.
      assert.deepEqual([await cell(h, 'user-bpm'), await cell(h, 'user-hz')], ['30', '0.5']);
      const marked = await styleAt(h, 100);
      assert.equal(marked.radius, 5);
      await clickAt(h, 120);
      await clickAt(h, 120); // and off again
      await until(async () => (await peaksShown(h)) === '2', 'back to two peaks');
      const unmarked = await styleAt(h, 120);
      assert.equal(unmarked.radius, 3);
      assert.equal(unmarked.fill, 'rgba(0, 0, 0, 0)');

      await h.page.getByRole('button', { name: 'Y', exact: true }).click();
      await h.page.getByRole('checkbox', { name: 'Show median line' }).check();
      const ys = await chartData(h, 'ACT');
      assert.deepEqual(ys.slice(0, 3), [0, 1, 2]);
      assert.deepEqual(new Set(await chartData(h, 'Median')), new Set([24]));
      await h.page.getByRole('button', { name: 'Z', exact: true }).click();
      assert.deepEqual((await chartData(h, 'ACT')).slice(0, 2), [1000, 999]);
      assert.deepEqual(new Set(await chartData(h, 'Median')), new Set([875]));
      assert.deepEqual([(await styleAt(h, 100)).radius, (await styleAt(h, 150)).radius, (await styleAt(h, 120)).radius], [5, 5, 3]);
      // Unmarking on Z unmarks the measurement marked on X.
      await clickAt(h, 150);
      await until(async () => (await peaksShown(h)) === '1', 'one peak left');

      await h.page.keyboard.press('s');
      const save = await h.waitForCall('save_act_record', { answered: true });
      assert.deepEqual(save.args.saveData.peaks, [100]);
      assert.deepEqual([save.args.saveData.bpm_user, save.args.saveData.hz_user], [1, 1]);
    } finally {
      await h.close();
    }
  });

  test('the ACT table\'s box takes the table\'s own size as its cells change, and "Clear points" stays below it', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      // The table, its box, and the table as it lays out on its own, away
      // from the box (a copy at the page's top left, as wide as it wants).
      const boxes = () =>
        h.page.evaluate(() => {
          const table = document.querySelector('table[aria-label="ACT table"]');
          const rect = (e) => {
            const r = e.getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, width: r.width, height: r.height };
          };
          const copy = table.cloneNode(true);
          copy.style.cssText = 'position: absolute; left: 0; top: 0; width: max-content';
          document.body.appendChild(copy);
          const alone = rect(copy);
          copy.remove();
          const clear = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Clear points');
          return { table: rect(table), box: rect(table.parentElement), alone, clearTop: clear.getBoundingClientRect().top, cells: table.textContent };
        });
      const check = async (what) => {
        const b = await boxes();
        const near = (a, c) => Math.abs(a - c) < 0.01;
        assert.ok(near(b.box.width, b.table.width) && near(b.box.height, b.table.height), `${what}: the box ${JSON.stringify(b.box)} holds the table ${JSON.stringify(b.table)}`);
        assert.ok(near(b.table.width, b.alone.width) && near(b.table.height, b.alone.height), `${what}: the table ${JSON.stringify(b.table)} as on its own ${JSON.stringify(b.alone)}`);
        assert.ok(b.clearTop >= b.table.bottom, `${what}: "Clear points" at ${b.clearTop}, below the table's bottom ${b.table.bottom}`);
        return b;
      };
      const first = await check('as loaded');
      await clickAt(h, 150);
      await clickAt(h, 100);
      await until(async () => (await cell(h, 'user-hz')) === '0.5', 'the values of two peaks shown');
      // The box takes the new size in the rendering update that lays the
      // new cells out: the cells may be read before that update comes.
      await afterTwoFrames(h.page);
      const marked = await check('two peaks');
      await clickAt(h, 125);
      await until(async () => (await peaksShown(h)) === '3', 'three peaks counted');
      await afterTwoFrames(h.page);
      await check('three peaks');
      assert.notEqual(marked.cells, first.cells);
    } finally {
      await h.close();
    }
  });

  test('a wide drag zooms and marks nothing, a short one is a click; Reset zoom; the time axis', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      const a = await pixel(h, 50);
      const b = await pixel(h, 150);
      await h.page.mouse.move(a.x, a.y);
      await h.page.mouse.down();
      await h.page.mouse.move(b.x, a.y, { steps: 5 });
      await h.page.mouse.up();
      await settled(h);
      const zoomed = (await chartInfo(h)).x;
      assert.ok(zoomed.min > 40 && zoomed.max < 160, `zoomed to ${JSON.stringify(zoomed)}`);
      assert.equal(await peaksShown(h), '0');
      // A drag of 10 px counts as a click where it ends.
      const c = await pixel(h, 100);
      await h.page.mouse.move(c.x - 10, c.y);
      await h.page.mouse.down();
      await h.page.mouse.move(c.x, c.y, { steps: 3 });
      await h.page.mouse.up();
      await until(async () => (await peaksShown(h)) === '1', 'the short drag marked');
      assert.deepEqual((await chartInfo(h)).x, zoomed);
      await h.page.getByRole('button', { name: 'Reset zoom' }).click();
      await settled(h);
      assert.deepEqual((await chartInfo(h)).x, { min: 1, max: 251 });

      await h.page.getByRole('switch').click();
      await settled(h);
      const time = await chartInfo(h);
      assert.deepEqual([time.firstLabel, time.lastLabel], [0, 10000]);
      assert.equal((await h.page.locator('#act-axis-switch').getAttribute('title')) ?? '', '');
    } finally {
      await h.close();
    }
  });

  test('clicks, short drags, a press beside the points and wheel steps draw the chart as a full update does; only a release on a point marks; the x range stays through the clicks', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      const zoomed = await zoomIn(h, 30, 230);
      // The zoom's animation leaves the points a rounding away from where
      // an update puts them: the comparisons start from an updated chart.
      await h.page.evaluate(() => window.qvUpdateChartNow('act'));
      const same = async (what) => {
        const { drawn, updated } = await drawnAsUpdated(h);
        assert.deepEqual(drawn, updated, what);
        assert.deepEqual((await chartInfo(h)).x, zoomed, `${what}: the x range`);
      };
      // A press that travels `dx` px before its release at measurement
      // `index`'s pixel (or at `at`).
      const press = async (at, dx) => {
        await h.page.mouse.move(at.x - dx, at.y);
        await h.page.mouse.down();
        if (dx) await h.page.mouse.move(at.x, at.y, { steps: 3 });
        await h.page.mouse.up();
      };
      const cases = [
        { name: 'a click that marks', index: 100, dx: 0, peaks: '1', radius: 5 },
        { name: 'a click that unmarks', index: 100, dx: 0, peaks: '0', radius: 3 },
        { name: 'a short drag that marks, its rectangle gone', index: 120, dx: 10, peaks: '1', radius: 5 },
        { name: 'a short drag that unmarks', index: 120, dx: 8, peaks: '0', radius: 3 },
      ];
      for (const c of cases) {
        await press(await pixel(h, c.index), c.dx);
        await until(async () => (await peaksShown(h)) === c.peaks, `${c.name}: ${c.peaks} peaks`);
        assert.equal((await styleAt(h, c.index)).radius, c.radius, c.name);
        await same(c.name);
      }

      // Beside every point: a release that changes nothing draws nothing,
      // and one after a short drag takes the drag's rectangle away.
      const empty = await h.page.evaluate(() => {
        const a = window.qvChartInfo('act').area;
        const points = [];
        for (let i = 0; ; i++) {
          const p = window.qvChartPixel('act', i);
          if (!p) break;
          points.push(p);
        }
        for (let y = a.top + 20; y < a.bottom - 20; y += 4) {
          for (let x = a.left + 30; x < a.right - 30; x += 4) {
            if (points.every((p) => Math.hypot(p.x - x, p.y - y) > 12 && Math.hypot(p.x - x + 10, p.y - y) > 12)) return { x, y };
          }
        }
        return null;
      });
      assert.ok(empty, 'a place in the plot away from every point');
      await h.page.mouse.move(empty.x, empty.y);
      await settled(h);
      const frames = (await chartInfo(h)).frames;
      await press(empty, 0);
      await settled(h);
      assert.equal((await chartInfo(h)).frames, frames, 'a click beside the points draws nothing');
      await same('a click beside the points');
      await press(empty, 10);
      await settled(h);
      await same('a short drag beside the points');
      assert.equal(await peaksShown(h), '0');

      // Wheel steps in and out at the middle of the plot, each drawn within
      // the wheel event's task: as a full update draws the chart.
      const { area } = await chartInfo(h);
      await h.page.mouse.move((area.left + area.right) / 2, (area.top + area.bottom) / 2);
      for (const [what, deltaY] of [
        ['a wheel step in', -100],
        ['a second step in', -100],
        ['a wheel step out', 100],
      ]) {
        const before = (await chartInfo(h)).x;
        await h.page.mouse.wheel(0, deltaY);
        await until(async () => JSON.stringify((await chartInfo(h)).x) !== JSON.stringify(before), `${what} zooms`);
        const { drawn, updated } = await drawnAsUpdated(h);
        assert.deepEqual(drawn, updated, what);
      }
    } finally {
      await h.close();
    }
  });

  test('"Clear points" saves an empty list with -1 for both values; while a load runs it is dropped', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      await clickAt(h, 10);
      await clickAt(h, 20);
      await until(async () => (await peaksShown(h)) === '2', 'two peaks');

      const held = h.hold('get_act_record', { where: (args) => args.id === 2 });
      await h.page.keyboard.press('d');
      await held.arrived;
      await h.page.keyboard.press('c');
      await h.page.getByRole('button', { name: 'Clear points' }).click();
      assert.equal(await peaksShown(h), '2', 'the peaks stay while busy');
      assert.equal(h.callsTo('save_act_record').length, 0);
      await held.release({ error: 'Could not locate record' });
      await until(shows(message(h), 'Error getting record'), 'the failed load');
      await idle(h);

      await h.page.getByRole('button', { name: 'Clear points' }).click();
      const save = await h.waitForCall('save_act_record', { answered: true });
      assert.deepEqual([save.args.saveData.peaks, save.args.saveData.bpm_user, save.args.saveData.hz_user], [[], -1, -1]);
      await h.waitForCall('write_to_bpm_file', { answered: true });
      await idle(h);
      assert.deepEqual([await peaksShown(h), await cell(h, 'user-bpm'), await cell(h, 'user-hz')], ['0', '', '']);
      assert.equal((await styleAt(h, 10)).radius, 3);
    } finally {
      await h.close();
    }
  });

  test('marks at the ends of the record, zoomed in or not, keep the plot area, the labels and the axis strips', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      // Away from the chart: a tooltip may lie over the axis strips.
      const strips = async () => {
        await h.page.mouse.move(2, 2);
        await settled(h);
        return chartStrips(h.page, 'act');
      };
      // The last measurement stands on the plot's right edge, which its
      // computed place may miss by a rounding error.
      const clickLast = async () => {
        await settled(h);
        const at = await h.page.evaluate(() => window.qvChartPixel('act', 250));
        await h.page.mouse.click(at.x - 0.5, at.y);
      };
      const full = await strips();
      await clickLast();
      await until(async () => (await peaksShown(h)) === '1', 'the last measurement marked');
      assert.equal((await styleAt(h, 250)).radius, 5);
      assert.deepEqual(await strips(), full, 'the last measurement marked');
      await clickLast();
      await until(async () => (await peaksShown(h)) === '0', 'and unmarked');
      assert.deepEqual(await strips(), full, 'the last measurement unmarked');

      const a = await pixel(h, 180);
      const b = await pixel(h, 245);
      await h.page.mouse.move(a.x, a.y);
      await h.page.mouse.down();
      await h.page.mouse.move(b.x, a.y, { steps: 5 });
      await h.page.mouse.up();
      const zoomed = await strips();
      assert.ok((await chartInfo(h)).x.min > 170, 'zoomed in');
      await clickAt(h, 200);
      await until(async () => (await peaksShown(h)) === '1', 'marked, zoomed in');
      assert.deepEqual(await strips(), zoomed, 'marked, zoomed in');
      await clickAt(h, 200);
      await until(async () => (await peaksShown(h)) === '0', 'unmarked, zoomed in');
      assert.deepEqual(await strips(), zoomed, 'unmarked, zoomed in');
    } finally {
      await h.close();
    }
  });

  test("marks at the data's maximum and minimum, on the plot's top and bottom edge, are drawn whole", async () => {
    // B.ACT holds one long record (drawn by pixel columns), whose x values
    // peak once at measurement 6000 and sink lowest once at 9000.
    const TOP = 6000;
    const BOTTOM = 9000;
    const x = (s) => (s === TOP ? 150 : s === BOTTOM ? -150 : Math.round(100 * Math.sin(s / 5)));
    const { h, f } = await startView({ ...ACT, write: { ...ACT.write, B: () => actText([21], { count: 12000, x }) } });
    try {
      await pickAct(h, f.B);
      await pickId(h, 21);
      await loadShown(h, 21);
      // The marker's colour in the rows above and below the centre of
      // measurement `index`: how far it reaches each way (device pixels),
      // the pointer away (no tooltip over it).
      const reach = async (index) => {
        await h.page.mouse.move(2, 2);
        const at = await pixel(h, index);
        const user = await h.page.evaluate(() => getComputedStyle(document.querySelector('[data-legend="user"]')).backgroundColor.match(/\d+/g).map(Number));
        return colourReach(h.page, 'ACT chart', at, user.slice(0, 3));
      };
      const info = await chartInfo(h);
      const cases = [
        { name: 'the maximum', index: TOP, edge: 'top' },
        { name: 'the minimum', index: BOTTOM, edge: 'bottom' },
      ];
      for (const [k, c] of cases.entries()) {
        const at = await pixel(h, c.index);
        assert.ok(Math.abs(at.y - info.area[c.edge]) < 1, `${c.name} stands on the plot's ${c.edge} edge`);
        await clickAt(h, c.index);
        await until(async () => (await peaksShown(h)) === String(k + 1), `${c.name} marked`);
        assert.equal((await styleAt(h, c.index)).radius, 5);
        const { up, down, radius } = await reach(c.index);
        assert.ok(up >= radius - 1 && down >= radius - 1, `${c.name}: the marker reaches ${radius} px both ways (up ${up}, down ${down})`);
      }
      assert.deepEqual((await chartInfo(h)).area, info.area, 'the marks leave the plot area where it was');
    } finally {
      await h.close();
    }
  });

  test('a record without a sampling frequency: the time axis shows sample numbers and the switch says so', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.B);
      await pickId(h, 12);
      await loadShown(h, 12);
      assert.match((await chartInfo(h)).title, /Sampling Frequency: {2}0 Hz/);
      await h.page.getByRole('switch').click();
      await settled(h);
      const info = await chartInfo(h);
      assert.deepEqual([info.firstLabel, info.lastLabel], [1, 251]);
      assert.equal(await h.page.locator('#act-axis-switch').getAttribute('title'), 'No sampling frequency: the "Time [ms]" axis shows sample numbers');
      await clickAt(h, 5);
      await clickAt(h, 55);
      await until(async () => (await peaksShown(h)) === '2', 'two peaks');
      assert.deepEqual([await cell(h, 'user-bpm'), await cell(h, 'user-hz')], ['0', '0']);
    } finally {
      await h.close();
    }
  });
});
