// The ACT view in Chromium against the real native side, on small
// activity recordings the tests write: a load and a save with the files it
// leaves, error texts as they come, a failed record read of a new
// recording, a folder change before Save, a failed BPM table and
// save-and-next after a failure, a record file another program saved into
// meanwhile, the return from the ECG tab; the chart:
// marking at the points' pixels, the axis buttons, the median line, zoom,
// "Clear points", and a record without a sampling frequency.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { afterTwoFrames, chartStrips, invokeElsewhere, startPage } from './harness.mjs';
import { actText } from './recordings.mjs';

// act/A.ACT (ids 1 to 3), act/B.ACT (ids 11, 12; 12 without a sampling
// frequency), the working folders act/w1 (chosen at start) and act/w2.
async function start(options = {}) {
  let folders;
  const h = await startPage({
    ...options,
    prepare: ({ home, dataDir }) => {
      const act = path.join(home, 'act');
      folders = { act, w1: path.join(act, 'w1'), w2: path.join(act, 'w2'), A: path.join(act, 'A.ACT'), B: path.join(act, 'B.ACT') };
      mkdirSync(folders.w1, { recursive: true });
      mkdirSync(folders.w2, { recursive: true });
      writeFileSync(folders.A, actText([1, 2, 3]));
      writeFileSync(folders.B, actText([11, 12], { backwards: [12] }));
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        path.join(dataDir, 'recentFolders.json'),
        JSON.stringify({ ECG: { source: [], working: [], filter: [] }, ACT: { source: [act], working: [folders.w1], filter: [] } }),
      );
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  await h.page.getByRole('tab', { name: 'ACT' }).click();
  await h.page.locator('section[aria-label="ACT view"]').waitFor();
  return { h, f: folders };
}

const message = (h) => h.page.locator('#act-message [role="status"]');
const shownRecord = (h) => h.page.evaluate(() => document.querySelector('table[aria-label="ACT table"]')?.dataset.record ?? null);
const cell = (h, name) => h.page.evaluate((n) => document.querySelector(`[data-cell="${n}"]`)?.textContent.trim() ?? null, name);
const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout: 20000 });
const commands = (h, names) => h.calls.filter((c) => names.includes(c.cmd)).map((c) => c.cmd);
const LOADS = ['get_act_from_file', 'get_act_record'];
const SAVES = ['save_act_record', 'write_to_bpm_file'];

async function pickAct(h, file) {
  await h.page.locator(`select[aria-label=".ACT file"] option[value="${file}"]`).waitFor({ state: 'attached' });
  await h.page.selectOption('select[aria-label=".ACT file"]', file);
  await h.waitForCall('get_ids_from_act', { where: (a) => a.filePath === file, answered: true });
}

async function pickId(h, id) {
  await h.page.getByRole('button', { name: 'Record ID', exact: true }).click();
  await h.page.getByRole('option', { name: String(id), exact: true }).click();
}

async function loadShown(h, id) {
  await h.page.getByRole('button', { name: 'Load Record' }).click();
  await until(recordIs(h, id), `record ${id} shown`);
  await idle(h);
}

async function chooseWorking(h, name) {
  await h.page.getByRole('button', { name: 'working folder', exact: true }).click();
  const dialog = h.page.getByRole('dialog', { name: 'Select working folder' });
  await dialog.locator(`xpath=.//button[.//span[normalize-space()="${name}"]]`).click();
  await dialog.getByRole('button', { name: 'Select' }).click();
  await dialog.waitFor({ state: 'detached' });
}

// Polls an async condition on the page (h.waitFor looks at the calls only).
async function until(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if ((await check()) === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}
const shows = (locator, text) => async () => ((await locator.textContent()) ?? '').trim() === text;
const recordIs = (h, id) => async () => (await shownRecord(h)) === String(id);

// The activity record file decoded by the program's own command driver is
// not at hand in the flows; the BPM table and the comments file are text.
const bpmRows = (file) => readFileSync(file, 'utf8').split('\n').slice(2).filter(Boolean).map((line) => line.split('\t').map((c) => c.trim()));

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
      assert.equal(await h.page.getByRole('button', { name: 'Comment', exact: true }).textContent().then((t) => t.trim()), 'stairs');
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

  test('the same file again reads only the record; another working folder reads the metadata first', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      await h.page.keyboard.press('d'); // next: id 2, same file
      await until(recordIs(h, 2), 'record 2 shown');
      await idle(h);
      assert.deepEqual(commands(h, LOADS), [...LOADS, 'get_act_record']);
      await chooseWorking(h, 'w2');
      await loadShown(h, 2);
      assert.deepEqual(commands(h, LOADS).slice(3), LOADS);
      assert.equal(h.callsTo('get_act_from_file').at(-1).args.workingDir, f.w2);
      assert.ok(existsSync(path.join(f.w2, 'A.protobuf')));
    } finally {
      await h.close();
    }
  });

  test('error texts as they come; a failed record read of a new recording leaves no record and Save does nothing', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      h.fail('get_act_from_file', 'Failed to read ACT file: invented cause', { times: 1 });
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(shows(message(h), 'Failed to read ACT file: invented cause'), 'the error shown');
      await idle(h);
      // The flag stays: the next load reads the metadata again.
      await loadShown(h, 1);
      assert.deepEqual(commands(h, LOADS), ['get_act_from_file', ...LOADS]);

      await pickAct(h, f.B);
      h.fail('get_act_record', 'Could not locate record', { times: 1 });
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(shows(message(h), 'Error getting record'), 'the error shown');
      await idle(h);
      assert.equal(await shownRecord(h), null, 'no record is shown');
      assert.equal(await h.page.getByRole('button', { name: 'Save', exact: true }).count(), 0, 'no Save button');
      await h.page.keyboard.press('s');
      await h.page.keyboard.press('c');
      await h.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      assert.equal(h.callsTo('save_act_record').length, 0);
      // The native side holds B now: loading from it needs no metadata read.
      await loadShown(h, 11);
      assert.deepEqual(commands(h, LOADS).slice(5), ['get_act_record']);
    } finally {
      await h.close();
    }
  });

  test('a listed file that turned into a link loop shows why its ids could not be read; the next file takes that away', async () => {
    const { h, f } = await start();
    try {
      await h.page.locator(`select[aria-label=".ACT file"] option[value="${f.A}"]`).waitFor({ state: 'attached' });
      rmSync(f.A);
      symlinkSync(f.A, f.A);
      await h.page.selectOption('select[aria-label=".ACT file"]', f.A);
      await until(async () => /^Failed to open file: .+/.test(((await message(h).textContent()) ?? '').trim()), 'the reason shown');
      await pickAct(h, f.B);
      await until(shows(message(h), ''), 'the reason gone');
    } finally {
      await h.close();
    }
  });

  test('after a folder change Save writes the record file and the BPM table into the loaded folder', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      await chooseWorking(h, 'w2');
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      const save = await h.waitForCall('save_act_record', { answered: true });
      assert.equal(save.args.protobufFile, path.join(f.w1, 'A.protobuf'));
      assert.equal(save.ok, true);
      const bpm = await h.waitForCall('write_to_bpm_file', { answered: true });
      assert.equal(bpm.args.workingDir, f.w1);
      await idle(h);
      assert.ok(existsSync(path.join(f.w1, 'A.BPM')));
      assert.ok(!existsSync(path.join(f.w2, 'A.BPM')), 'nothing written into the other folder');
    } finally {
      await h.close();
    }
  });

  test('"Saving failed: " and "Saving BPM file failed: " are shown; save-and-next stays after a failure', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      h.fail('save_act_record', 'Error writing data to protobuf file: invented cause', { times: 1 });
      await h.page.keyboard.press('f'); // save and next
      await until(shows(message(h), 'Saving failed: Error writing data to protobuf file: invented cause'), 'the failure shown');
      await idle(h);
      assert.equal(await shownRecord(h), '1', 'still on record 1');
      assert.equal(h.callsTo('write_to_bpm_file').length, 0);

      h.fail('write_to_bpm_file', 'Error writing to BPM file: disk full', { times: 1 });
      await h.page.keyboard.press('f');
      await until(shows(message(h), 'Saving BPM file failed: Error writing to BPM file: disk full'), 'the BPM failure shown');
      await idle(h);
      assert.equal(await shownRecord(h), '1', 'still on record 1');
      assert.equal(await h.page.locator('#act-message [role="status"]').getAttribute('title'), 'Saving BPM file failed: Error writing to BPM file: disk full');
      assert.equal(h.callsTo('get_act_record').length, 1);

      await h.page.keyboard.press('f'); // now it goes through
      await until(recordIs(h, 2), 'record 2 shown');
      assert.deepEqual(commands(h, SAVES).slice(-2), SAVES);
    } finally {
      await h.close();
    }
  });
});

describe('ACT view: a record file changed on disk', () => {
  // Another program on the same recording (the command driver, a process of
  // its own) saves record 2 between this page's load and its save.
  test('a save over it is refused and says so; Load Record reads it again and shows what the other program saved', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await loadShown(h, 1);
      const record = path.join(f.w1, 'A.protobuf');
      const other = [
        { cmd: 'get_act_from_file', args: { actFile: f.A, workingDir: f.w1 } },
        {
          cmd: 'save_act_record',
          args: { protobufFile: record, recordId: 2, saveData: { peaks: [10, 60], bpm_user: 30, hz_user: 0.5, comment: 'other', timeZoneLabel: 'UTC', timeZoneHours: 0 } },
        },
      ];
      invokeElsewhere(other);

      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      await until(shows(message(h), `Saving failed: Record file changed on disk since it was loaded: ${record}`), 'the refusal shown');
      await idle(h);
      assert.equal(h.callsTo('write_to_bpm_file').length, 0);

      // Load Record on the same file reads the recording again; record 2
      // then shows the other program's comment and peaks, and a save goes
      // through beside them.
      const loads = h.callsTo('get_act_from_file').length;
      await loadShown(h, 1);
      assert.equal(h.callsTo('get_act_from_file').length, loads + 1);
      await pickId(h, 2);
      await loadShown(h, 2);
      assert.equal(await h.page.getByRole('button', { name: 'Comment', exact: true }).getAttribute('title'), 'other');
      assert.equal(await cell(h, 'user-peaks'), '2');
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      await h.waitForCall('write_to_bpm_file', { answered: true });
      await idle(h);
      assert.equal((await message(h).textContent()).trim(), '');
    } finally {
      await h.close();
    }
  });
});

describe('ACT view: the ECG tab and back', () => {
  test('the loaded file is picked again with its own ids, and its record reloads by id after the metadata', async () => {
    const { h, f } = await start();
    try {
      await pickAct(h, f.A);
      await pickId(h, 2);
      await loadShown(h, 2);
      await pickAct(h, f.B); // ids 11, 12 in the picker; record 2 of A still shown
      await h.page.getByRole('tab', { name: 'ECG' }).click();
      await h.page.locator('section[aria-label="ECG view"]').waitFor();
      const before = h.calls.length;
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await until(async () => h.callsTo('get_act_record').length === 2, 'the reload');
      await until(recordIs(h, 2), 'record 2 reloaded');
      await idle(h);
      assert.equal(await h.page.inputValue('select[aria-label=".ACT file"]'), f.A);
      const after = h.calls.slice(before);
      assert.deepEqual(after.filter((c) => c.cmd === 'get_ids_from_act').map((c) => c.args.filePath), [f.A]);
      assert.deepEqual(after.filter((c) => LOADS.includes(c.cmd)).map((c) => [c.cmd, c.args]), [
        ['get_act_from_file', { actFile: f.A, workingDir: f.w1 }],
        ['get_act_record', { id: 2, idx: -1 }],
      ]);
      await h.page.keyboard.press('d');
      await until(recordIs(h, 3), 'record 3 shown');
      assert.equal(await h.page.locator('[data-info="file"]').textContent(), 'A');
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
