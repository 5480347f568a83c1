// The window's hot keys in Chromium against the real native side, in both
// views, with the record files read back from disk: Ctrl, Alt and Meta with
// the clear key leave the user's peaks on the page and in the file while
// Ctrl+S still saves; the clear key alone clears and saves; a clear key
// shared with save, save-and-next, previous or next clears and saves the
// record shown at the press first and then runs that action, so no other
// record loses its peaks; save-and-next with no record loaded moves on.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invokeElsewhere, startPage } from './harness.mjs';
import { buildProbe } from './probe.mjs';
import { actText, hatText } from './recordings.mjs';
import { pickFile } from './file-picker.mjs';

// The user's peaks every record gets when it is read without any: as if
// the user had marked them before.
const ECG_PEAKS = [14, 134, 254, 374, 494];
const ACT_PEAKS = [10, 60, 110];

const views = {
  ECG: {
    tab: 'ECG',
    picker: '.HAT file',
    idsCommand: 'get_ids_from_hat',
    readCommand: 'get_record',
    saveCommand: 'save_record',
    table: 'Statistics',
    seed: (record) => {
      if (record.rPoints.user.length === 0) record.rPoints.user = [...ECG_PEAKS];
    },
    peaksOf: (record) => record.rPoints.user,
    savedPeaks: (call) => call.args.saveData.peaks,
    handle: 'ecgView',
    // The record file's record `id` as another process of the program reads
    // it from disk: its user peaks and the user's BPM.
    onDisk: (f, id) => {
      const [text] = invokeElsewhere([{ cmd: 'get_ecg_protobuf', args: { filePath: path.join(f.work, 'A.protobuf') } }]);
      const record = JSON.parse(text).Records.find((r) => r.ID === id);
      return { peaks: record.R_locations_human ?? [], bpm: record.BPM_human };
    },
  },
  ACT: {
    tab: 'ACT',
    picker: '.ACT file',
    idsCommand: 'get_ids_from_act',
    readCommand: 'get_act_record',
    saveCommand: 'save_act_record',
    table: 'ACT table',
    seed: (record) => {
      if (record.peaks.user.length === 0) record.peaks.user = [...ACT_PEAKS];
    },
    peaksOf: (record) => record.peaks.user,
    savedPeaks: (call) => call.args.saveData.peaks,
    handle: 'actView',
    onDisk: (f, id) => {
      const [, text] = invokeElsewhere([
        { cmd: 'get_act_from_file', args: { actFile: f.act, workingDir: f.actWork } },
        { cmd: 'get_act_record', args: { id, idx: -1 } },
      ]);
      const record = JSON.parse(text);
      return { peaks: record.peaks.user, bpm: record.bpm.user };
    },
  },
};

let probe;
before(async () => {
  probe = await buildProbe();
});
after(() => rmSync(probe, { recursive: true, force: true }));

// rec/A.HAT and act/A.ACT, ids 1 to 4 each, with a working folder each.
async function start(viewName) {
  const view = views[viewName];
  let f;
  const h = await startPage({
    dist: probe,
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      const act = path.join(home, 'act');
      f = { rec, work: path.join(rec, 'work'), hat: path.join(rec, 'A.HAT'), actDir: act, actWork: path.join(act, 'work'), act: path.join(act, 'A.ACT') };
      mkdirSync(f.work, { recursive: true });
      mkdirSync(f.actWork, { recursive: true });
      writeFileSync(f.hat, hatText('A', [1, 2, 3, 4]));
      writeFileSync(f.act, actText([1, 2, 3, 4]));
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        path.join(dataDir, 'recentFolders.json'),
        JSON.stringify({ ECG: { source: [rec], working: [f.work], filter: [] }, ACT: { source: [act], working: [f.actWork], filter: [] } }),
      );
    },
    intercept: (h) => {
      h.answer(view.readCommand, async (_args, { forward }) => {
        const outcome = await forward();
        if (!outcome.ok) throw new Error(outcome.error);
        const record = JSON.parse(outcome.value);
        view.seed(record);
        return JSON.stringify(record);
      });
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  if (viewName === 'ACT') {
    await h.page.getByRole('tab', { name: 'ACT' }).click();
    await h.page.locator('section[aria-label="ACT view"]').waitFor();
  }
  const file = viewName === 'ECG' ? f.hat : f.act;
  await pickFile(h.page, view.picker, file);
  await h.waitForCall(view.idsCommand, { answered: true });
  return { h, f, view };
}

const idle = (h) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout: 20000 });
const shownRecord = (h, view) => h.page.evaluate((t) => document.querySelector(`table[aria-label="${t}"]`)?.dataset.record ?? null, view.table);
const pagePeaks = (h, view) =>
  h.page.evaluate((handle) => {
    let value;
    window.__qvViews[handle].record.subscribe((v) => (value = v))();
    return value.rPoints ? value.rPoints.user : value.peaks.user;
  }, view.handle);
const setHotkeys = (h, keys) => h.page.evaluate((k) => window.__qvStores.hotkeys.set(k), keys);
const DEFAULT_KEYS = { save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' };

// Waits until the page has sent `count` saves in all and each is answered.
async function savesAnswered(h, view, count) {
  await h.waitFor(() => h.callsTo(view.saveCommand).filter((c) => c.state === 'answered').length >= count, 20000, `${count} saves answered`);
  await idle(h);
  assert.equal(h.callsTo(view.saveCommand).length, count);
}

async function showRecord(h, view, id) {
  await h.page.getByRole('button', { name: 'Record ID', exact: true }).click();
  await h.page.getByRole('option', { name: String(id), exact: true }).click();
  await h.page.getByRole('button', { name: 'Load Record' }).click();
  await h.page.waitForFunction(([t, want]) => document.querySelector(`table[aria-label="${t}"]`)?.dataset.record === want, [view.table, String(id)], {
    timeout: 20000,
  });
  await idle(h);
}

// Records 1 to 3 saved with the user's peaks through the "Save" button,
// then record 2 shown.
async function peaksSaved(h, view) {
  for (const id of [1, 2, 3]) {
    await showRecord(h, view, id);
    const before = h.callsTo(view.saveCommand).length;
    await h.page.getByRole('button', { name: 'Save', exact: true }).click();
    await savesAnswered(h, view, before + 1);
  }
  await showRecord(h, view, 2);
}

for (const viewName of ['ECG', 'ACT']) {
  const seeded = viewName === 'ECG' ? ECG_PEAKS : ACT_PEAKS;

  describe(`${viewName} view: the clear key`, () => {
    test('Ctrl+C, Alt+C and Meta+C leave the peaks and the file; Ctrl+S saves; "c" alone clears and saves', async () => {
      const { h, f, view } = await start(viewName);
      try {
        await peaksSaved(h, view);
        const saves = h.callsTo(view.saveCommand).length;
        await h.page.mouse.click(5, 400); // an empty place: no field has the focus
        for (const chord of ['Control+c', 'Alt+c', 'Meta+c']) await h.page.keyboard.press(chord);
        // Ctrl+S saves: any save the presses before it asked for came first.
        await h.page.keyboard.press('Control+s');
        await savesAnswered(h, view, saves + 1);
        assert.deepEqual(view.savedPeaks(h.callsTo(view.saveCommand).at(-1)), seeded);
        assert.deepEqual(await pagePeaks(h, view), seeded);
        assert.deepEqual(view.onDisk(f, 2).peaks, seeded);

        await h.page.keyboard.press('c');
        await savesAnswered(h, view, saves + 2);
        assert.deepEqual(view.savedPeaks(h.callsTo(view.saveCommand).at(-1)), []);
        assert.deepEqual(await pagePeaks(h, view), []);
        assert.deepEqual(view.onDisk(f, 2), { peaks: [], bpm: -1 });
      } finally {
        await h.close();
      }
    });

    // From record 2, with the key "x" both the clear key and `action`:
    // `saves` are the saves it sends (record and peaks sent), `shown` the
    // record shown afterwards and `page` its peaks on the page. Records 1
    // to 3 are read back from disk after each: only record 2, the one shown
    // at the press, has lost its peaks.
    const shared = [
      {
        action: 'save',
        saves: [
          [2, []],
          [2, []],
        ],
        shown: 2,
        page: [],
      },
      {
        action: 'saveAndNext',
        saves: [
          [2, []],
          [2, []],
        ],
        shown: 3,
        page: seeded,
      },
      { action: 'prev', saves: [[2, []]], shown: 1, page: seeded },
      { action: 'next', saves: [[2, []]], shown: 3, page: seeded },
    ];
    test('a clear key shared with save, save-and-next, previous or next: the clear and its save of the shown record, then that action', async () => {
      const { h, f, view } = await start(viewName);
      try {
        for (const c of shared) {
          await setHotkeys(h, DEFAULT_KEYS);
          await peaksSaved(h, view);
          await setHotkeys(h, { ...DEFAULT_KEYS, [c.action]: 'x', clear: 'x' });
          const before = h.callsTo(view.saveCommand).length;
          await h.page.keyboard.press('x');
          await savesAnswered(h, view, before + c.saves.length);
          await h.page.waitForFunction(([t, want]) => document.querySelector(`table[aria-label="${t}"]`)?.dataset.record === want, [view.table, String(c.shown)]);
          await idle(h);
          const sent = h.callsTo(view.saveCommand).slice(before);
          assert.deepEqual(
            sent.map((call) => [call.args.recordId, view.savedPeaks(call)]),
            c.saves,
            c.action,
          );
          assert.deepEqual(await pagePeaks(h, view), c.page, `${c.action}: the page's peaks`);
          for (const id of [1, 2, 3]) {
            const disk = view.onDisk(f, id);
            assert.deepEqual(disk.peaks, id === 2 ? [] : seeded, `${c.action}: record ${id} on disk`);
            if (id === 2) assert.equal(disk.bpm, -1, `${c.action}: record ${id}'s BPM on disk`);
          }
        }
      } finally {
        await h.close();
      }
    });
  });

  describe(`${viewName} view: save and next`, () => {
    test('with no record loaded the save is skipped and the next record loads', async () => {
      const { h, view } = await start(viewName);
      try {
        assert.equal(await shownRecord(h, view), null);
        await h.page.keyboard.press('f');
        await h.page.waitForFunction(([t]) => document.querySelector(`table[aria-label="${t}"]`)?.dataset.record === '2', [view.table], { timeout: 20000 });
        assert.equal(h.callsTo(view.saveCommand).length, 0);
      } finally {
        await h.close();
      }
    });
  });
}
