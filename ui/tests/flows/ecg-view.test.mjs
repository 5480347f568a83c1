// The ECG view in Chromium against the real native side, on two small
// recordings the tests write: which commands a load sends, error texts as
// they come, a held load that drops other requests, a failed record read
// of a new recording, a folder change before Save and before an export,
// save failures, save-and-next after a failure, a record file another
// program saved into meanwhile, and the return from the ACT tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { invokeElsewhere, startPage } from './harness.mjs';
import { hatText } from './recordings.mjs';

// rec/A.HAT (ids 1 to 4) and rec/B.HAT (ids 11, 12), the working folders
// rec/w1 (chosen at start) and rec/w2.
async function start(options = {}) {
  let folders;
  const h = await startPage({
    ...options,
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      folders = { rec, w1: path.join(rec, 'w1'), w2: path.join(rec, 'w2'), A: path.join(rec, 'A.HAT'), B: path.join(rec, 'B.HAT') };
      mkdirSync(folders.w1, { recursive: true });
      mkdirSync(folders.w2, { recursive: true });
      writeFileSync(folders.A, hatText('A', [1, 2, 3, 4]));
      writeFileSync(folders.B, hatText('B', [11, 12]));
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        path.join(dataDir, 'recentFolders.json'),
        JSON.stringify({ ECG: { source: [rec], working: [folders.w1], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
      );
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  return { h, f: folders };
}

const message = (h) => h.page.locator('#ecg-message [role="status"]');
const chartMessage = (h) => h.page.locator('#ecg-chart-message [role="status"]');
const shownRecord = (h) => h.page.evaluate(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record ?? null);
const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout: 20000 });
const commands = (h, names) => h.calls.filter((c) => names.includes(c.cmd)).map((c) => c.cmd);

async function pickHat(h, file) {
  await h.page.locator(`select[aria-label=".HAT file"] option[value="${file}"]`).waitFor({ state: 'attached' });
  await h.page.selectOption('select[aria-label=".HAT file"]', file);
  await h.waitForCall('get_ids_from_hat', { where: (a) => a.filePath === file, answered: true });
}

async function loadShown(h, id) {
  await h.page.getByRole('button', { name: 'Load Record' }).click();
  await h.page.waitForFunction((want) => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === want, String(id), { timeout: 20000 });
  await idle(h);
}

// The working folder chosen in the folder browser, which opens in the
// source folder.
async function chooseWorking(h, name) {
  await h.page.getByRole('button', { name: 'working folder', exact: true }).click();
  const dialog = h.page.getByRole('dialog', { name: 'Select working folder' });
  await dialog.locator(`xpath=.//button[.//span[normalize-space()="${name}"]]`).click();
  await dialog.getByRole('button', { name: 'Select' }).click();
  await dialog.waitFor({ state: 'detached' });
}

const ECG = ['get_ecg_from_file', 'get_record'];

// Polls an async condition on the page (h.waitFor looks at the calls only).
async function until(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}
const shows = (locator, text) => async () => ((await locator.textContent()) ?? '').trim() === text;
const recordIs = (h, id) => async () => (await shownRecord(h)) === String(id);

describe('ECG view: loading', () => {
  test('the same file again reads only the record; another file or working folder reads the recording first', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      assert.deepEqual(commands(h, ECG), ['get_ecg_from_file', 'get_record']);
      assert.equal((await message(h).textContent()).trim(), '');

      await h.page.keyboard.press('d'); // next: id 2, same file
      await until(recordIs(h, 2), 'record 2 shown');
      await idle(h);
      assert.deepEqual(commands(h, ECG), ['get_ecg_from_file', 'get_record', 'get_record']);

      await pickHat(h, f.B);
      await loadShown(h, 11);
      assert.deepEqual(commands(h, ECG).slice(3), ['get_ecg_from_file', 'get_record']);

      await chooseWorking(h, 'w2');
      await loadShown(h, 11);
      assert.deepEqual(commands(h, ECG).slice(5), ['get_ecg_from_file', 'get_record']);
      assert.equal(h.callsTo('get_ecg_from_file').at(-1).args.workingDir, f.w2);
    } finally {
      await h.close();
    }
  });

  test('error texts as they come; a failed record read of a new recording leaves no record and Save does nothing', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      h.fail('get_ecg_from_file', 'Error reading HAT file: invented cause', { times: 1 });
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(shows(message(h), 'Error reading HAT file: invented cause'), 'the error shown');
      // The mark stays: the next load reads the recording again.
      await loadShown(h, 1);
      assert.deepEqual(commands(h, ECG), ['get_ecg_from_file', 'get_ecg_from_file', 'get_record']);

      await pickHat(h, f.B);
      h.fail('get_record', 'Could not locate record', { times: 1 });
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(shows(message(h), 'Could not locate record'), 'the error shown');
      await idle(h);
      assert.equal(await shownRecord(h), null, 'no record is shown');
      assert.equal(await h.page.getByRole('button', { name: 'Save', exact: true }).count(), 0, 'no Save button');
      await h.page.keyboard.press('s');
      await h.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      assert.equal(h.callsTo('save_record').length, 0);
    } finally {
      await h.close();
    }
  });

  test('a listed file that turned into a FIFO shows why its ids could not be read; the next file takes that away', async () => {
    const { h, f } = await start();
    try {
      await h.page.locator(`select[aria-label=".HAT file"] option[value="${f.A}"]`).waitFor({ state: 'attached' });
      rmSync(f.A);
      execFileSync('mkfifo', [f.A]);
      await h.page.selectOption('select[aria-label=".HAT file"]', f.A);
      await until(shows(message(h), 'Failed to open file: not a regular file'), 'the reason shown');
      assert.equal(h.callsTo('get_ids_from_hat').at(-1).args.filePath, f.A);
      await pickHat(h, f.B);
      await until(shows(message(h), ''), 'the reason gone');
      await loadShown(h, 11);
    } finally {
      await h.close();
    }
  });

  test('a held load drops loads, saves and exports', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      const held = h.hold('get_record', { where: (a) => a.id === 2 });
      await h.page.keyboard.press('d');
      await held.arrived;
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await h.page.keyboard.press('s');
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      await h.page.getByRole('button', { name: 'Save to enhanced DAT file (user)' }).click();
      await h.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      await held.release();
      await until(recordIs(h, 2), 'record 2 shown');
      await idle(h);
      assert.deepEqual(commands(h, [...ECG, 'save_record', 'export_to_edf', 'write_to_enhanced_dat', 'plugin:fs|mkdir']), ['get_ecg_from_file', 'get_record', 'get_record']);
    } finally {
      await h.close();
    }
  });
});

describe('ECG view: saving and exports', () => {
  test('after a folder change Save and the EDF export write into the loaded folder', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      await chooseWorking(h, 'w2');
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      const save = await h.waitForCall('save_record', { answered: true });
      assert.equal(save.args.protobufFile, path.join(f.w1, 'A.protobuf'));
      const zev = await h.waitForCall('write_to_zev_hrv_cqi', { answered: true });
      assert.equal(zev.args.workingDir, f.w1);
      await idle(h);
      assert.equal((await message(h).textContent()).trim(), '');
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      const edf = await h.waitForCall('export_to_edf', { answered: true });
      assert.equal(edf.args.outputFilePath, path.join(f.w1, 'edf', 'A.edf'));
      await until(shows(chartMessage(h), `exported to ${path.join(f.w1, 'edf', 'A.edf')}`), 'exported');
      // No DAT file beside A.HAT.
      await h.page.getByRole('button', { name: 'Save to enhanced DAT file (computer)' }).click();
      await until(shows(chartMessage(h), 'A.DAT not found in source folder'), 'DAT missing');
      assert.equal(h.callsTo('write_to_enhanced_dat').length, 0);
    } finally {
      await h.close();
    }
  });

  test('"Saving failed: " and an export failure are shown; save-and-next stays after a failure', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      h.fail('save_record', 'Error writing data to protobuf file', { times: 1 });
      await h.page.keyboard.press('f'); // save and next
      await until(shows(message(h), 'Saving failed: Error writing data to protobuf file'), 'the failure shown');
      await idle(h);
      assert.equal(await shownRecord(h), '1', 'still on record 1');
      assert.equal(h.callsTo('get_record').length, 1);
      assert.equal(h.callsTo('write_to_zev_hrv_cqi').length, 0);

      h.answer('write_to_zev_hrv_cqi', 'Error writing to ZEV file: disk full\n', { times: 1 });
      await h.page.keyboard.press('f');
      await until(shows(message(h), 'Error writing to ZEV file: disk full'), 'the export failure shown');
      await idle(h);
      assert.equal(await shownRecord(h), '1', 'still on record 1');

      h.fail('export_to_edf', 'Error writing to .edf file: invented cause', { times: 1 });
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      await until(shows(chartMessage(h), 'Error writing to .edf file: invented cause'), 'the EDF failure shown');

      await h.page.keyboard.press('f'); // now it goes through
      await until(recordIs(h, 2), 'record 2 shown');
    } finally {
      await h.close();
    }
  });

  // Another program on the same recording (a second window of another user,
  // a driver of the commands) saves between this page's load and its save.
  test('a save over a record file changed on disk since it was loaded is refused and says so; a reload saves and shows what the other program saved', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      const record = path.join(f.w1, 'A.protobuf');
      const other = [
        { cmd: 'get_ecg_from_file', args: { hatFile: f.A, workingDir: f.w1 } },
        {
          cmd: 'save_record',
          args: {
            protobufFile: record,
            recordId: 2,
            saveData: { bpm: 61, qi_user: 1, hrv_sdnn: -1, hrv_rmssd: -1, peaks: [7], comment: 'other', timeZoneLabel: 'UTC', timeZoneHours: 0 },
          },
        },
      ];
      invokeElsewhere(other);

      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      await until(shows(message(h), `Saving failed: Record file changed on disk since it was loaded: ${record}`), 'the refusal shown');
      await idle(h);
      assert.equal(h.callsTo('write_to_zev_hrv_cqi').length, 0);

      // Load Record on the same file reads the recording again; the save
      // then goes through beside the other program's.
      const loads = h.callsTo('get_ecg_from_file').length;
      await loadShown(h, 1);
      assert.equal(h.callsTo('get_ecg_from_file').length, loads + 1);
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      await h.waitForCall('write_to_zev_hrv_cqi', { answered: true });
      await idle(h);
      assert.equal((await message(h).textContent()).trim(), '');
      // Record 2 shows what the other program saved: its comment and peak.
      await h.page.getByRole('button', { name: 'Record ID', exact: true }).click();
      await h.page.getByRole('option', { name: '2', exact: true }).click();
      await loadShown(h, 2);
      assert.equal(await h.page.getByRole('button', { name: 'Comment', exact: true }).getAttribute('title'), 'other');
      assert.equal((await h.page.locator('[data-cell="user-bpm"]').textContent()).trim(), '1');
    } finally {
      await h.close();
    }
  });
});

describe('ECG view: the ACT tab and back', () => {
  test('the loaded file is picked again with its own ids, and next stays in that file', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await h.page.getByRole('button', { name: 'Record ID', exact: true }).click();
      await h.page.getByRole('option', { name: '2', exact: true }).click();
      await loadShown(h, 2);
      await pickHat(h, f.B); // ids 11, 12 in the picker; record 2 of A still shown
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await h.page.locator('section[aria-label="ACT view"]').waitFor();
      await h.page.getByRole('tab', { name: 'ECG' }).click();
      await until(recordIs(h, 2), 'record 2 reloaded');
      await idle(h);
      assert.equal(await h.page.inputValue('select[aria-label=".HAT file"]'), f.A);
      assert.equal(h.callsTo('get_ids_from_hat').at(-1).args.filePath, f.A);
      const reload = h.callsTo('get_record').at(-1).args;
      assert.deepEqual([reload.id, reload.idx, reload.hatFile], [2, 1, f.A]);
      await h.page.keyboard.press('d');
      await until(recordIs(h, 3), 'record 3 shown');
      assert.equal(h.callsTo('get_record').at(-1).args.hatFile, f.A);
    } finally {
      await h.close();
    }
  });
});
