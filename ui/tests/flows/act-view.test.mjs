// The ACT view in Chromium against the real native side, on two small
// activity recordings the tests write: a load and a save with the files it
// leaves, error texts as they come, a failed record read of a new
// recording, a folder change before Save, a failed BPM table and
// save-and-next after a failure, and the return from the ECG tab.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startPage } from './harness.mjs';

const pad = (n, w = 2) => String(n).padStart(w, '0');

// An ACT file as the activity loggers write it: decimal comma, day-first
// dates with four-digit years, date and time in one field, then x, y, z,
// variance and activity. Each record holds 251 measurements 40 ms apart
// (25 per second); record k starts at 10:0k:00.
function actText(ids) {
  const header = ['Recorder:\tACT 7-0101', 'Field separation:\t0', 'Decimal point:\t,', 'Date def.:\tdd.mm.yyyy\t.', 'Time def.:\t:', 'Date & Time:\t1', 'Series\t0\tXn', 'Series\t1\tYn', 'Series\t2\tZn', 'Series\t3\tVAR(Minute)', 'Series\t4\tACT'];
  const lines = header.map((line, i) => `#${i + 1}\t${line}\n`);
  ids.forEach((id, k) => {
    for (let s = 0; s <= 250; s++) {
      const ms = s * 40;
      const stamp = `01.07.2024 10:${pad(k)}:${pad(Math.floor(ms / 1000))},${pad(ms % 1000, 3)}`;
      lines.push(`${id}\t${stamp}\t${Math.round(100 * Math.sin(s / 5))}\t${s % 50}\t${1000 - s}\t${id},25\t${40 + id}\n`);
    }
  });
  return lines.join('');
}

// act/A.ACT (ids 1 to 3) and act/B.ACT (ids 11, 12), the working folders
// act/w1 (chosen at start) and act/w2.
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
      writeFileSync(folders.B, actText([11, 12]));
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
