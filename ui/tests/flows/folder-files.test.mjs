// A source folder's recordings as the views list and process them, in
// Chromium against the real native side: the ".HAT file" and ".ACT file"
// pickers, the list "Process folder" sends and the folder browser go by
// name, whatever order the folder reads in; "Process folder" shows the
// reader's text of a recording it could not read, and another source folder
// leaves that message as it is.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { afterTwoFrames, idle, shows, startPage, until } from './harness.mjs';
import { fileList, filePicker, idsTaken, inFolderOrder, pickFile } from './file-picker.mjs';
import { actText, hatText } from './recordings.mjs';
import { ECG, openTab } from './views.mjs';

// Written in this order, which is not the order of their names.
const HATS = ['REC22', 'REC10', 'rec04', 'REC43', 'Rec01', 'REC31', 'REC17'];
const ACTS = ['walk9', 'Walk2', 'walk5', 'WALK1', 'walk7', 'walk3'];

// rec/ with `hats` (each a recording of ids 1 and 2), `acts` and the
// sub-folder rec/other; the working folder rec/w1; both views' source
// folder rec. `spoil(rec)` may damage files before the page starts; `folder`
// names rec otherwise.
async function start({ hats = HATS, acts = ACTS, spoil = () => {}, folder = 'rec' } = {}) {
  let f;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, folder);
      f = { rec, w1: path.join(rec, 'w1'), other: path.join(rec, 'other') };
      mkdirSync(f.w1, { recursive: true });
      mkdirSync(f.other, { recursive: true });
      for (const name of hats) writeFileSync(path.join(rec, `${name}.HAT`), hatText(name, [1, 2]));
      for (const name of acts) writeFileSync(path.join(rec, `${name}.ACT`), actText([1]));
      spoil(rec);
      mkdirSync(dataDir, { recursive: true });
      const folders = { source: [rec], working: [f.w1], filter: [] };
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: folders, ACT: folders }));
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  return { h, f };
}

const message = (h) => h.page.locator(ECG.message);
const click = (h, name) => h.page.getByRole('button', { name, exact: true }).click();
const names = (files, extension) => files.map((file) => path.basename(file, `.${extension}`));

// The files a picker offers, top to bottom, once it has listed `count`.
async function offered(h, title, count) {
  const box = h.page.locator(filePicker(title));
  await h.page.waitForFunction(([css, n]) => Number(document.querySelector(css)?.dataset.files) === n, [filePicker(title), count], { timeout: 20000 });
  await box.click();
  const rows = await h.page.locator(`${fileList(title)} [role="option"]`).evaluateAll((all) => all.map((row) => [Number(row.getAttribute('aria-posinset')), row.dataset.value]));
  await h.page.keyboard.press('Escape');
  assert.equal(rows.length, count + 1, 'every row drawn');
  return rows
    .sort((a, b) => a[0] - b[0])
    .map(([, value]) => value)
    .filter(Boolean);
}

// The files of one extension that the folder browser lists for the view's
// source folder, top to bottom.
async function browsed(h, extension) {
  await h.page.getByRole('button', { name: 'source folder', exact: true }).click();
  const dialog = h.page.getByRole('dialog', { name: 'Select source folder' });
  await dialog.getByRole('button', { name: 'other', exact: true }).waitFor();
  const shown = await dialog.locator('[aria-label="Folder content"] [role="listitem"] span.truncate').allTextContents();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  return shown.filter((name) => name.endsWith(`.${extension}`)).map((name) => path.basename(name, `.${extension}`));
}

// The source folder moved to rec/other in the folder browser.
async function chooseOtherSource(h) {
  await h.page.getByRole('button', { name: 'source folder', exact: true }).click();
  const dialog = h.page.getByRole('dialog', { name: 'Select source folder' });
  await dialog.getByRole('button', { name: 'other', exact: true }).click();
  await dialog.getByRole('button', { name: 'Select' }).click();
  await dialog.waitFor({ state: 'detached' });
}

async function loadFirstRecord(h, hat) {
  await pickFile(h.page, '.HAT file', hat);
  await idsTaken(h, 'get_ids_from_hat', hat);
  await click(h, 'Load Record');
  await h.page.waitForFunction(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === '1', null, { timeout: 20000 });
  await idle(h);
}

describe('a folder written in an order unlike its names', () => {
  test('both pickers and "Process folder" list the files by name, as the folder browser does', { timeout: 120000 }, async () => {
    const { h, f } = await start();
    try {
      const hatByName = ['Rec01', 'rec04', 'REC10', 'REC17', 'REC22', 'REC31', 'REC43'];
      const actByName = ['WALK1', 'Walk2', 'walk3', 'walk5', 'walk7', 'walk9'];
      const read = (extension) =>
        names(
          inFolderOrder(f.rec).filter((name) => name.endsWith(`.${extension}`)),
          extension,
        );
      assert.notDeepEqual(read('HAT'), hatByName, 'the folder reads the HAT files in another order');
      assert.notDeepEqual(read('ACT'), actByName, 'the folder reads the ACT files in another order');

      const hats = await offered(h, '.HAT file', HATS.length);
      assert.deepEqual(names(hats, 'HAT'), hatByName);
      assert.deepEqual(await browsed(h, 'HAT'), hatByName);

      // A record loaded, so that a filter is chosen; the run itself is the
      // test's, as only the list sent matters here.
      await loadFirstRecord(h, hats[0]);
      const held = h.hold('process_folder');
      await click(h, 'Process folder');
      const call = await held.arrived;
      assert.deepEqual(call.args.hatFiles, hats);
      await held.release({ value: 'success' });
      await idle(h);

      await openTab(h, 'ACT');
      const acts = await offered(h, '.ACT file', ACTS.length);
      assert.deepEqual(names(acts, 'ACT'), actByName);
      assert.deepEqual(await browsed(h, 'ACT'), actByName);
    } finally {
      await h.close();
    }
  });
});

// Line 110 of Bad.HAT (a sample line of its first record) holds a word.
function spoilBad(rec) {
  const file = path.join(rec, 'Bad.HAT');
  writeFileSync(file, hatText('Bad', [1, 2]));
  const lines = readFileSync(file, 'utf8').split('\n');
  lines[109] = lines[109].replace(/\t[^\t]*$/, '\tx');
  writeFileSync(file, lines.join('\n'));
}

describe('"Process folder" over a damaged recording', () => {
  test("shows the reader's text after its own prefix", { timeout: 120000 }, async () => {
    const { h, f } = await start({ hats: ['Good'], acts: [], spoil: spoilBad });
    try {
      await loadFirstRecord(h, path.join(f.rec, 'Good.HAT'));
      await click(h, 'Process folder');
      const text = 'Error reading .HAT file: Invalid sample value in line 110';
      await until(shows(message(h), text), 'the failure shown', 60000);
      await idle(h);
      assert.equal(((await message(h).textContent()) ?? '').trim(), text);
    } finally {
      await h.close();
    }
  });

  test('another source folder leaves its message as it is', { timeout: 120000 }, async () => {
    const { h, f } = await start({ hats: ['Good'], acts: [], spoil: spoilBad });
    try {
      await loadFirstRecord(h, path.join(f.rec, 'Good.HAT'));
      await click(h, 'Process folder');
      await until(async () => ((await message(h).textContent()) ?? '').trim().startsWith('Error reading .HAT file: '), 'the failure shown', 60000);
      await idle(h);
      const shown = ((await message(h).textContent()) ?? '').trim();
      await chooseOtherSource(h);
      await afterTwoFrames(h.page);
      // Only a successful load clears the message line; the record shown stays.
      assert.equal(((await message(h).textContent()) ?? '').trim(), shown);
      assert.equal(await h.page.evaluate(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record), '1');
    } finally {
      await h.close();
    }
  });
});

describe('"Process folder" over a folder of 50,000 recordings', () => {
  test('sends every HAT file of the folder, and the command reads them', { timeout: 180000 }, async () => {
    // A folder of a 64-character name: the list of its paths takes over 5 MB.
    const count = 50000;
    // Listed after the recording that is loaded first.
    const empty = (i) => `x${String(i).padStart(5, '0')}.HAT`;
    const { h, f } = await start({
      hats: ['Good'],
      acts: [],
      folder: 'r'.repeat(64),
      spoil: (rec) => {
        for (let i = 0; i < count; i++) writeFileSync(path.join(rec, empty(i)), '');
      },
    });
    try {
      await loadFirstRecord(h, path.join(f.rec, 'Good.HAT'));
      await click(h, 'Process folder');
      const call = await h.waitForCall('process_folder', { answered: true, timeout: 120000 });
      assert.equal(call.args.hatFiles.length, count + 1);
      assert.ok(JSON.stringify(call.args).length > 5_000_000);
      // The command ran: its first pass reads the recording and stops at the
      // first empty file, and says so; the message was not refused.
      assert.equal(call.ok, false);
      assert.equal(call.error, 'Error reading .HAT file: Failed to read HAT file header: Missing header key "Decimal point:"');
      await until(shows(message(h), call.error), 'the failure shown', 60000);
      await idle(h);
    } finally {
      await h.close();
    }
  });
});
