// The two recording views as the page flows see them: per view its tab, its
// file picker, its commands, the recorder files it is started on and the
// texts it shows; with the start and the steps every view flow takes. The
// rules both views share are tested once over this table (views.test.mjs);
// ecg-view.test.mjs and act-view.test.mjs hold what only one view does.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { idle, startPage, until } from './harness.mjs';
import { actText, hatText } from './recordings.mjs';
import { idsTaken, pickFile } from './file-picker.mjs';

export const ECG = {
  name: 'ECG',
  otherTab: 'ACT',
  extension: 'HAT',
  // The page opens on the ECG tab.
  openAtStart: true,
  // A.HAT holds ids 1 to 4, B.HAT ids 11 and 12.
  write: { A: () => hatText('A', [1, 2, 3, 4]), B: () => hatText('B', [11, 12]) },
  message: '#ecg-message [role="status"]',
  table: 'table[aria-label="Statistics"]',
  commands: { ids: 'get_ids_from_hat', recording: 'get_ecg_from_file', record: 'get_record', save: 'save_record', exports: 'write_to_zev_hrv_cqi' },
  recordingArgs: (file, workingDir) => ({ hatFile: file, workingDir }),
  recordArgs: (id, idx, file, workingDir) => ({ id, idx, hatFile: file, workingDir }),
  // The set-up reloads the record by its index in the recording.
  reloadIdx: (id) => id - 1,
  recordingFailure: 'Error reading HAT file: invented cause',
  // A failed record read shows the native side's text.
  recordFailedText: (text) => text,
  // A listed file that turned into a FIFO.
  unreadable: {
    kind: 'a FIFO',
    make: (file) => {
      rmSync(file);
      execFileSync('mkfifo', [file]);
    },
    reason: /^Failed to open file$/,
  },
  saveFailure: 'Error writing data to protobuf file',
  // The ZEV, HRV and CQI export answers the writes that failed as text.
  failExports: (h) => h.answer('write_to_zev_hrv_cqi', 'Error writing to ZEV file: disk full\n', { times: 1 }),
  exportsFailedText: 'Error writing to ZEV file: disk full',
  // What a save writes beside the record file.
  exportFiles: ['A.ZEV'],
  // What another program saves into record 2, and where the page shows it.
  otherSave: { bpm: 61, qi_user: 1, hrv_sdnn: -1, hrv_rmssd: -1, peaks: [7], comment: 'other', timeZoneLabel: 'UTC', timeZoneHours: 0 },
  otherShown: { cell: 'user-bpm', text: '1' },
};

export const ACT = {
  name: 'ACT',
  otherTab: 'ECG',
  extension: 'ACT',
  openAtStart: false,
  // A.ACT holds ids 1 to 3, B.ACT ids 11 and 12 (12 without a sampling
  // frequency).
  write: { A: () => actText([1, 2, 3]), B: () => actText([11, 12], { backwards: [12] }) },
  message: '#act-message [role="status"]',
  table: 'table[aria-label="ACT table"]',
  commands: { ids: 'get_ids_from_act', recording: 'get_act_from_file', record: 'get_act_record', save: 'save_act_record', exports: 'write_to_bpm_file' },
  recordingArgs: (file, workingDir) => ({ actFile: file, workingDir }),
  // The native side holds the loaded recording: the id and index suffice.
  recordArgs: (id, idx) => ({ id, idx }),
  // The set-up reloads the record by id.
  reloadIdx: () => -1,
  recordingFailure: 'Failed to read ACT file: invented cause',
  recordFailedText: () => 'Error getting record',
  // A listed file that turned into a link to itself.
  unreadable: {
    kind: 'a link loop',
    make: (file) => {
      rmSync(file);
      symlinkSync(file, file);
    },
    reason: /^Failed to open file: .+/,
  },
  saveFailure: 'Error writing data to protobuf file: invented cause',
  failExports: (h) => h.fail('write_to_bpm_file', 'Error writing to BPM file: disk full', { times: 1 }),
  exportsFailedText: 'Saving BPM file failed: Error writing to BPM file: disk full',
  exportFiles: ['A.BPM'],
  otherSave: { peaks: [10, 60], bpm_user: 30, hz_user: 0.5, comment: 'other', timeZoneLabel: 'UTC', timeZoneHours: 0 },
  otherShown: { cell: 'user-peaks', text: '2' },
};

export const VIEWS = [ECG, ACT];

// The view's recorder files rec/A.<ext> and rec/B.<ext>, the working folders
// rec/w1 (chosen at start) and rec/w2; the page started and on the view's
// tab. Resolves with the harness and the paths.
export async function startView(view, options = {}) {
  let folders;
  const h = await startPage({
    ...options,
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      folders = { rec, w1: path.join(rec, 'w1'), w2: path.join(rec, 'w2'), A: path.join(rec, `A.${view.extension}`), B: path.join(rec, `B.${view.extension}`) };
      mkdirSync(folders.w1, { recursive: true });
      mkdirSync(folders.w2, { recursive: true });
      writeFileSync(folders.A, view.write.A());
      writeFileSync(folders.B, view.write.B());
      mkdirSync(dataDir, { recursive: true });
      const none = { source: [], working: [], filter: [] };
      const recent = { ECG: none, ACT: none, [view.name]: { source: [rec], working: [folders.w1], filter: [] } };
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify(recent));
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  if (!view.openAtStart) await openTab(h, view.name);
  return { h, f: folders };
}

export async function openTab(h, name) {
  await h.page.getByRole('tab', { name }).click();
  await h.page.locator(`section[aria-label="${name} view"]`).waitFor();
}

// The steps of a view's flow, bound to the page.
export function viewOf(view, h) {
  const picker = `.${view.extension} file`;
  const message = h.page.locator(view.message);
  const shownRecord = () => h.page.evaluate((t) => document.querySelector(t)?.dataset.record ?? null, view.table);
  const recordIs = (id) => async () => (await shownRecord()) === String(id);
  return {
    picker,
    message,
    shownRecord,
    recordIs,
    // The names of the calls of `names` so far, in order.
    commands: (names) => h.calls.filter((c) => names.includes(c.cmd)).map((c) => c.cmd),
    cell: (name) => h.page.evaluate((n) => document.querySelector(`[data-cell="${n}"]`)?.textContent.trim() ?? null, name),
    // The file chosen in the picker, once its ids have been read and the
    // page has taken them.
    async pick(file) {
      await pickFile(h.page, picker, file);
      await idsTaken(h, view.commands.ids, file);
    },
    async pickId(id) {
      await h.page.getByRole('button', { name: 'Record ID', exact: true }).click();
      await h.page.getByRole('option', { name: String(id), exact: true }).click();
    },
    // Load Record, until record `id` is shown and nothing is busy.
    async loadShown(id) {
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await until(recordIs(id), `record ${id} shown`, 20000);
      await idle(h);
    },
  };
}
