// The filter row in Chromium against the real native side (and the real
// filter program beside it), on small recordings the tests write: the
// custom list and the HRF setting, a re-read that keeps the choice shown,
// each refusal with nothing called, a second click while busy, Process file
// and Process folder with scripted progress events, and the ends of Process
// folder (failure, no record, no working folder).
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startPage } from './harness.mjs';
import { idsTaken, pickFile } from './file-picker.mjs';
import { hatHeader } from './recordings.mjs';

const pad = (n, w = 2) => String(n).padStart(w, '0');

// A HAT file of a TZB logger at 150 Hz: 1,500 samples a record with a
// narrow beat every 120 samples.
function hatText(name, ids) {
  const lines = [hatHeader(name, 150)];
  ids.forEach((id, k) => {
    for (let s = 0; s < 1500; s++) {
      const ms = Math.floor((s * 1000) / 150);
      const beat = s % 120;
      const value = 500 + (beat === 0 ? 300 : beat === 1 ? 150 : beat === 2 ? -60 : 0);
      lines.push(`${id}\t04.03.24 09:${pad(k)}:${pad(Math.floor(ms / 1000))},${pad(ms % 1000, 3)}\t${value}\n`);
    }
  });
  return lines.join('');
}

// The TZB 150 Hz block with its own title and ID.
const TZB_150 = [150, 0, 91, 0, 116, 218, 59, 194, 1, 6, 0, 1, 255, 3, 251, 6, 25, 32, 237, 47, 192, 207, 33, 64, 19, 71, 191, 1, 3, 0, 0];
const flt = (title, id, bytes) => `Version=1\nID=${id}\nTitle=${title}\nFilters=${bytes.join(',')}\n`;
const hrf = (title, id, bytes) => `ID=${id}\nTitle=${title}\nFrequency=${bytes.slice(0, 2)}\nDelay=${bytes.slice(2, 4)}\nPeriod=${bytes.slice(4, 7)}\nFilters=${bytes.slice(7)}\n`;

// rec/A.HAT (ids 1 to 3) and rec/B.HAT (ids 11, 12); the working folder
// rec/w1; the filter folder rec/filters with two FLT files (one short) and
// an HRF file. `working: false` starts without a working folder;
// `moreFilters` holds more files of the filter folder, by name.
async function start({ working = true, moreFilters = {} } = {}) {
  let f;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      f = { rec, w1: path.join(rec, 'w1'), filters: path.join(rec, 'filters'), A: path.join(rec, 'A.HAT'), B: path.join(rec, 'B.HAT') };
      mkdirSync(f.w1, { recursive: true });
      mkdirSync(f.filters, { recursive: true });
      writeFileSync(f.A, hatText('A', [1, 2, 3]));
      writeFileSync(f.B, hatText('B', [11, 12]));
      writeFileSync(path.join(f.filters, 'mine.FLT'), flt('mine 150', 501, TZB_150));
      writeFileSync(path.join(f.filters, 'short.flt'), flt('short one', 502, TZB_150.slice(0, 30)));
      writeFileSync(path.join(f.filters, 'split.HRF'), hrf('split 150', 503, TZB_150));
      for (const [name, bytes] of Object.entries(moreFilters)) writeFileSync(path.join(f.filters, name), bytes);
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        path.join(dataDir, 'recentFolders.json'),
        JSON.stringify({ ECG: { source: [rec], working: working ? [f.w1] : [], filter: [f.filters] }, ACT: { source: [], working: [], filter: [] } }),
      );
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  return { h, f };
}

const message = (h) => h.page.locator('#ecg-message [role="status"]');
const progress = (h) => h.page.getByLabel('Progress', { exact: true });
const customSelect = (h) => h.page.locator('select[aria-label="Custom filters"]');
const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout: 60000 });
const text = async (locator) => ((await locator.textContent()) ?? '').trim();
const PROCESSING = ['process_record_command', 'process_file', 'process_folder', 'plugin:fs|write_file', 'write_to_zev_hrv_cqi'];
const processingCalls = (h) => h.calls.filter((c) => PROCESSING.includes(c.cmd)).map((c) => c.cmd);
const click = (h, name) => h.page.getByRole('button', { name, exact: true }).click();

async function until(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if ((await check()) === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}
const shows = (locator, want) => async () => (await text(locator)) === want;

async function pickHat(h, file) {
  await pickFile(h.page, '.HAT file', file);
  await idsTaken(h, 'get_ids_from_hat', file);
}

// Loads the chosen file's first id, then moves on with "next" to `id`.
async function loadAt(h, first, id) {
  await loadShown(h, first);
  await h.page.keyboard.press('d');
  await h.page.waitForFunction((want) => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === want, String(id), { timeout: 20000 });
  await idle(h);
}

async function loadShown(h, id) {
  await click(h, 'Load Record');
  await h.page.waitForFunction((want) => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === want, String(id), { timeout: 20000 });
  await idle(h);
}

// The titles the custom drop-down offers after its empty entry, and the
// one it shows.
async function customList(h) {
  return customSelect(h).evaluate((el) => ({
    titles: [...el.options].slice(1).map((o) => o.textContent.trim()),
    shown: el.selectedIndex > 0 ? el.options[el.selectedIndex].textContent.trim() : '',
  }));
}

async function setHrf(h, on) {
  await h.page.click('#settings-button');
  await h.page.setChecked('#show-hrf', on);
  await h.page.getByRole('dialog', { name: 'Settings' }).getByRole('button', { name: 'Save', exact: true }).click();
  await h.page.waitForSelector('#settings-modal', { state: 'detached' });
}

const filterReads = (h, f) => h.callsTo('plugin:fs|read_dir', (a) => a.path === f.filters).length;

describe('filter row: the pickers', () => {
  test('the list shows after a known logger; the HRF switch reads again; a re-read keeps the choice and shows it', async () => {
    const { h, f } = await start();
    try {
      await h.waitFor(() => filterReads(h, f) === 1, 10000, 'the first read of the filter folder');
      assert.deepEqual((await customList(h)).titles, [], 'hidden before a recording of a known logger');

      await pickHat(h, f.A);
      await loadShown(h, 1);
      assert.equal(await text(h.page.getByLabel('Default filter', { exact: true })), '150 Hz');
      await until(async () => (await customList(h)).titles.length === 2, 'the FLT files listed');
      assert.deepEqual((await customList(h)).titles.sort(), ['mine 150', 'short one']);

      await setHrf(h, true);
      await until(async () => (await customList(h)).titles.length === 3, 'the HRF file listed');
      assert.equal(filterReads(h, f), 2);
      assert.deepEqual((await customList(h)).titles.sort(), ['mine 150', 'short one', 'split 150']);

      await customSelect(h).selectOption({ label: 'split 150' });
      await setHrf(h, false);
      await h.waitFor(() => filterReads(h, f) === 3, 10000, 'the third read');
      // The HRF file is gone from the list, but it is still the choice: an
      // entry of its own after the list (in the folder's order).
      await until(async () => (await customList(h)).titles.length === 3, 'the list read again');
      const reread = await customList(h);
      assert.deepEqual([reread.titles.slice(0, 2).sort(), reread.titles[2], reread.shown], [['mine 150', 'short one'], 'split 150', 'split 150']);
      const held = h.hold('process_record_command');
      await click(h, 'Process record');
      const call = await held.arrived;
      assert.equal(call.args.filter.Title, 'split 150');
      assert.equal(call.args.filter.ID, 503);
      await held.release({ error: 'stopped by the test' });
      await until(shows(message(h), 'stopped by the test'), 'the error shown');

      // A choice the new list holds is shown as that entry, not as an extra.
      await customSelect(h).selectOption({ label: 'mine 150' });
      await setHrf(h, true);
      await h.waitFor(() => filterReads(h, f) === 4, 10000, 'the fourth read');
      await until(async () => (await customList(h)).titles.length === 3, 'the HRF file back');
      const again = await customList(h);
      assert.deepEqual([again.titles.sort(), again.shown], [['mine 150', 'short one', 'split 150'], 'mine 150']);
      await setHrf(h, false);
      await until(async () => (await customList(h)).titles.length === 2, 'the HRF file gone');

      // ✕ clears the choice: the default filter counts again.
      await h.page.getByRole('button', { name: 'Clear custom filter' }).click();
      const cleared = await customList(h);
      assert.deepEqual([cleared.titles.sort(), cleared.shown], [['mine 150', 'short one'], '']);
    } finally {
      await h.close();
    }
  });
});

describe('filter row: files written elsewhere', () => {
  // A DOS editor ends a file with an end-of-file byte, others put a form
  // feed between parts: a line without "=" counts for nothing, and the
  // filter is listed with its values. A file holding a NUL is no text.
  test('a filter file with an end-of-file byte or a form feed is listed; one with a NUL is not', async () => {
    const { h, f } = await start({
      moreFilters: {
        'dos.FLT': Buffer.from(`${flt('dos end', 601, TZB_150)}\x1A`, 'latin1'),
        'paged.flt': Buffer.from(`Version=1\n\f\nID=602\nTitle=paged\n\x0C\nFilters=${TZB_150.join(',')}\n`, 'latin1'),
        'zeros.FLT': Buffer.from(`${flt('with a nul', 603, TZB_150)}\0`, 'latin1'),
      },
    });
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      await until(async () => (await customList(h)).titles.length === 4, 'the FLT files listed');
      assert.deepEqual((await customList(h)).titles.sort(), ['dos end', 'mine 150', 'paged', 'short one']);
      for (const [title, id] of [
        ['dos end', 601],
        ['paged', 602],
      ]) {
        await customSelect(h).selectOption({ label: title });
        const held = h.hold('process_record_command');
        await click(h, 'Process record');
        const call = await held.arrived;
        assert.equal(call.args.filter.ID, id);
        assert.deepEqual([...call.args.filter.Frequency, ...call.args.filter.Delay, ...call.args.filter.Period, ...call.args.filter.Filters], TZB_150);
        await held.release({ error: `stopped by the test ${id}` });
        await until(shows(message(h), `stopped by the test ${id}`), 'the error shown');
      }
      assert.equal(h.callsTo('plugin:fs|read_text_file', (a) => a.path === path.join(f.filters, 'zeros.FLT')).length, 1);
    } finally {
      await h.close();
    }
  });
});

describe('filter row: refusals', () => {
  test('each refusal is shown and calls nothing', async () => {
    const { h, f } = await start();
    try {
      // No recording yet: no default filter, no custom list.
      for (const name of ['Process record', 'Process file', 'Process folder']) {
        // Another message between the clicks, so each refusal shows anew.
        await click(h, 'Load Record');
        await until(shows(message(h), 'No .HAT file selected'), 'the load refused');
        await click(h, name);
        await until(shows(message(h), 'No filter selected'), `${name}: the refusal`);
      }

      // A recording whose record read failed: a filter, but no record.
      await pickHat(h, f.A);
      h.fail('get_record', 'Could not locate record', { times: 1 });
      await click(h, 'Load Record');
      await until(shows(message(h), 'Could not locate record'), 'the failed load');
      await idle(h);
      for (const name of ['Process record', 'Process file']) {
        await click(h, name);
        await until(shows(message(h), 'No record loaded'), `${name}: no record`);
      }

      await loadShown(h, 1);
      rmSync(path.join(f.w1, 'A.protobuf'));
      await click(h, 'Process file');
      await until(shows(message(h), 'Cannot find protobuf file'), 'the missing record file');
      await idle(h);

      await until(async () => (await customList(h)).titles.includes('short one'), 'the list');
      await customSelect(h).selectOption({ label: 'short one' });
      assert.equal(await h.page.getByRole('alert').count(), 0, "made for the recording's frequency: no warning");
      await click(h, 'Process folder');
      await until(shows(message(h), 'Invalid filter constants: short one'), 'the short filter');
      await idle(h);

      assert.deepEqual(processingCalls(h), []);
    } finally {
      await h.close();
    }
  });

  test('Process folder without a working folder', async () => {
    const { h, f } = await start({ working: false });
    try {
      // A filter is needed first: the default one of a loaded recording.
      await h.page.evaluate((w) => window.qvAutomation.write('workingFolder', w), f.w1);
      await pickHat(h, f.A);
      await loadShown(h, 1);
      await h.page.evaluate(() => window.qvAutomation.write('workingFolder', ''));
      await click(h, 'Process folder');
      await until(shows(message(h), 'No working folder selected'), 'the refusal');
      assert.deepEqual(processingCalls(h), []);
    } finally {
      await h.close();
    }
  });
});

describe('filter row: processing', () => {
  test('a second click while busy does nothing; Process file shows the scripted progress, then reloads by index and exports "pc"', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadAt(h, 1, 2);
      const held = h.hold('process_file');
      await click(h, 'Process file');
      const call = await held.arrived;
      assert.equal(call.args.recordCount, 3);
      assert.equal(call.args.protobufPath, path.join(f.w1, 'A.protobuf'));
      assert.equal(call.args.filter.ID, 83);
      for (const name of ['Process record', 'Process file', 'Process folder', 'Load Record']) await click(h, name);
      await h.emit('filter_progress', '1');
      await until(shows(progress(h), '1 / 3'), '1 / 3');
      await h.emit('filter_progress', '3');
      await until(shows(progress(h), '3 / 3'), '3 / 3');
      assert.deepEqual(processingCalls(h), ['plugin:fs|write_file', 'process_file'], 'the clicks while busy called nothing');

      const bytes = readFileSync(path.join(h.dataDir, 'filter_files', 'filter.jvx.filters.v1'));
      assert.deepEqual([...bytes], TZB_150);

      const reloadFrom = h.calls.length;
      await held.release(); // the application runs the filter program
      await h.waitForCall('write_to_zev_hrv_cqi', { answered: true, timeout: 60000 });
      await idle(h);
      assert.equal(await text(progress(h)), '');
      const after = h.calls
        .slice(reloadFrom)
        .map((c) => c.cmd)
        .filter((c) => ['get_ecg_from_file', 'get_record', 'write_to_zev_hrv_cqi'].includes(c));
      assert.deepEqual(after, ['get_record', 'write_to_zev_hrv_cqi']);
      assert.deepEqual(h.callsTo('get_record').at(-1).args, { id: 2, idx: 1, hatFile: f.A, workingDir: f.w1 });
      assert.deepEqual(h.callsTo('write_to_zev_hrv_cqi')[0].args, {
        filename: 'A',
        workingDir: f.w1,
        userOrPc: 'pc',
        datetimeFormat: 'dd.mm.yy HH:MM:SS',
        pcPointOffset: -14,
      });
      // The reloaded record carries the filter program's peaks.
      const reloaded = JSON.parse(h.callsTo('get_record').at(-1).value);
      assert.ok(reloaded.rPoints.pc.length > 0, 'computer peaks after the run');
      assert.equal(reloaded.filterId, 83);
      assert.equal(await text(message(h)), '');
    } finally {
      await h.close();
    }
  });

  test('Process folder: "0 / N", then the running count; a forced reload of the loaded record', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.B);
      await loadAt(h, 11, 12);
      const held = h.hold('process_folder');
      await click(h, 'Process folder');
      const call = await held.arrived;
      assert.deepEqual([...call.args.hatFiles].sort(), [f.A, f.B]);
      assert.equal(call.args.workingDir, f.w1);
      await h.emit('num_of_records_in_folder', 5);
      await until(shows(progress(h), '0 / 5'), '0 / 5');
      await h.emit('process_folder_progress', 2);
      await until(shows(progress(h), '2 / 5'), '2 / 5');
      const from = h.calls.length;
      await held.release();
      await h.waitFor(() => h.calls.slice(from).some((c) => c.cmd === 'get_record' && c.state === 'answered'), 60000, 'the reload');
      await idle(h);
      assert.equal(await text(progress(h)), '');
      const reload = h.calls.slice(from).filter((c) => ['get_ecg_from_file', 'get_record'].includes(c.cmd));
      assert.deepEqual(
        reload.map((c) => [c.cmd, c.args]),
        [
          ['get_ecg_from_file', { hatFile: f.B, workingDir: f.w1 }],
          ['get_record', { id: 12, idx: -1, hatFile: f.B, workingDir: f.w1 }],
        ],
      );
      assert.equal(h.callsTo('write_to_zev_hrv_cqi').length, 0);
    } finally {
      await h.close();
    }
  });

  // Drawn without compositing (the window on a machine without a GPU), a
  // box that moves in every frame makes each layout of that frame (the
  // progress text's) repaint the whole view; the spinner turns by painting.
  test('while Process folder runs, the spinner alone is animated, and it turns without moving its box', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.B);
      await loadAt(h, 11, 12);
      const held = h.hold('process_folder');
      await click(h, 'Process folder');
      await held.arrived;
      await h.emit('num_of_records_in_folder', 5);
      await until(shows(progress(h), '0 / 5'), '0 / 5');
      await h.emit('process_folder_progress', 2);
      await until(shows(progress(h), '2 / 5'), '2 / 5');
      const running = await h.page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === 'running')
          .map((a) => ({
            kind: a.constructor.name,
            spinner: a.effect.target === document.querySelector('[role="progressbar"]'),
            properties: [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k)))].filter((p) => !['offset', 'computedOffset', 'easing', 'composite'].includes(p)),
          })),
      );
      const animations = running.filter((a) => a.kind === 'CSSAnimation');
      assert.deepEqual(
        animations.map((a) => a.spinner),
        [true],
        "one animation runs, the spinner's",
      );
      const moving = ['transform', 'rotate', 'translate', 'scale', 'offsetPath', 'offsetDistance', 'offsetRotate', 'top', 'left', 'right', 'bottom', 'width', 'height', 'margin', 'padding'];
      for (const a of running) {
        const moved = a.properties.filter((p) => moving.some((m) => p === m || p.startsWith(m)));
        assert.deepEqual(moved, [], `a running ${a.kind} moves or sizes its box`);
      }
      // It turns: a quarter of its period later it looks otherwise, a whole
      // one later the same.
      const spinner = h.page.locator('[role="progressbar"]');
      const at = async (ms) => {
        await spinner.evaluate((el, t) => {
          for (const a of el.getAnimations()) {
            a.pause();
            a.currentTime = t;
          }
        }, ms);
        return spinner.screenshot();
      };
      const start0 = await at(0);
      const quarter = await at(375);
      const whole = await at(1500);
      assert.ok(!start0.equals(quarter), 'the spinner looks otherwise a quarter turn on');
      assert.ok(start0.equals(whole), 'the spinner looks the same a whole turn on');
      await spinner.evaluate((el) => el.getAnimations().forEach((a) => a.play()));
      await held.release();
      await idle(h);
    } finally {
      await h.close();
    }
  });

  test('Process folder: a failure reloads, then shows its text; a failed forced reload leaves no record', async () => {
    const { h, f } = await start();
    try {
      await pickHat(h, f.A);
      await loadShown(h, 1);
      h.fail('process_folder', 'Error reading .HAT file: invented cause', { times: 1 });
      const from = h.calls.length;
      await click(h, 'Process folder');
      await until(shows(message(h), 'Error reading .HAT file: invented cause'), 'the failure shown');
      await idle(h);
      assert.deepEqual(
        h.calls
          .slice(from)
          .map((c) => c.cmd)
          .filter((c) => ['process_folder', 'get_ecg_from_file', 'get_record'].includes(c)),
        ['process_folder', 'get_ecg_from_file', 'get_record'],
      );
      assert.equal(await text(message(h)), 'Error reading .HAT file: invented cause');

      // A forced reload that fails: no record stays, the next load reads the recording.
      h.fail('get_ecg_from_file', 'Error reading protobuf: invented', { times: 1 });
      h.answer('process_folder', 'success', { times: 1 });
      await click(h, 'Process folder');
      await until(shows(message(h), 'Error reading protobuf: invented'), 'the failed reload');
      await idle(h);
      assert.equal(await h.page.locator('table[aria-label="Statistics"]').count(), 0, 'no record shown');
      await loadShown(h, 1);
      assert.equal(h.callsTo('get_ecg_from_file').at(-1).state, 'answered');
    } finally {
      await h.close();
    }
  });

  test('Process folder with no record loaded runs the command; the message line keeps its text', async () => {
    const { h, f } = await start();
    try {
      // A recording read without its record: a default filter, no record.
      await pickHat(h, f.A);
      h.fail('get_record', 'Could not locate record', { times: 1 });
      await click(h, 'Load Record');
      await until(shows(message(h), 'Could not locate record'), 'the failed load');
      await idle(h);
      await click(h, 'Process record');
      await until(shows(message(h), 'No record loaded'), 'the refused click');
      const held = h.hold('process_folder');
      const from = h.calls.length;
      await click(h, 'Process folder');
      await held.arrived;
      assert.equal(await text(message(h)), 'No record loaded', 'kept while the run goes on');
      await held.release({ value: 'success' });
      await idle(h);
      assert.equal(await text(message(h)), 'No record loaded');
      assert.deepEqual(
        h.calls
          .slice(from)
          .map((c) => c.cmd)
          .filter((c) => c.startsWith('get_')),
        [],
      );
    } finally {
      await h.close();
    }
  });
});
