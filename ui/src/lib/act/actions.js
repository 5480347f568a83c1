// What the ACT view does with the native side: the id list of a chosen ACT
// file, loading a record (and its recording when needed), the save with the
// BPM table, "Clear points", and the view's set-up when it is created. The
// components call these; the decisions without a store live in act/view.js
// and act/values.js.
import { get } from 'svelte/store';
import { invoke, path } from '../../bridge.js';
import {
  actLoadError,
  actRecordFileName,
  actSaveArgs,
  actSaveZone,
  bpmExportArgs,
  bpmFailedMessage,
  buildActSaveData,
  needsRecordingLoad,
  saveFailedMessage,
  savedMetaData,
  zoneAfterRecordingLoad,
} from './view.js';
import { whenIdle } from '../shell/busy.js';
import { errorText, recordFileChanged } from '../shell/errors.js';
import { idReadReport } from '../shell/id-read.js';
import { latestWins } from '../shell/latest.js';
import { FAILED, runSave, SAVED, SKIPPED } from '../shell/save-result.js';
import {
  actDropdownValue,
  actIdDropdown,
  actIdList,
  actMessage,
  actMetaData,
  actRecord,
  actSourceFolder,
  actWorkingFolder,
  currentActFile,
  currentActSourceFolder,
  currentActWorkingFolder,
  emptyActRecord,
  emptyMessage,
  isLoading,
  timeZoneDropdownValue,
} from '../stores.js';
import { guessTimeZone } from '../timezones.js';

const error = (text) => ({ isErr: true, text });

// The chart area, once it is there; every call on a missing area (or an
// area without that method) is skipped.
let chartArea = null;
export function setChartArea(handle) {
  chartArea = handle;
}
function onChart(method, ...args) {
  if (chartArea && typeof chartArea[method] === 'function') return chartArea[method](...args);
  return undefined;
}

// The reload flag: the next load reads the recording's metadata again. Set
// when the view is created and on every change of the working folder; a
// load clears it only once get_act_from_file has succeeded, and only when
// no new change came while it ran.
let markedAt = 1;
let loadedAt = 0;
export function markWorkingFolder() {
  markedAt += 1;
}
export const reloadMarked = () => markedAt !== loadedAt;

// Every command of the view goes through here: an answer that says the
// record file changed on disk since it was loaded (a save, a read that
// extends the record list, a processing run) marks the recording to be
// read again, so the next Load Record recovers with what the other
// program wrote.
export async function call(cmd, args) {
  try {
    return await invoke(cmd, args);
  } catch (err) {
    if (recordFileChanged(errorText(err))) markWorkingFolder();
    throw err;
  }
}

// The ids of an ACT file; the latest request wins, so ids of a file chosen
// earlier can never replace those of the one chosen last.
const beginIdsRead = latestWins();
const idRead = idReadReport(actMessage);

export function setActIds(ids) {
  actIdList.set(ids);
  actIdDropdown.set({ value: ids.length ? ids[0] : '', selectedIndex: 0 });
}

// Reads the ids of `actFile`; a failure leaves the list empty and shows
// its reason. `select` picks the entry afterwards (default: the first id).
async function readActIds(actFile, select) {
  const isLatest = beginIdsRead();
  let ids;
  try {
    ids = await call('get_ids_from_act', { filePath: actFile });
  } catch (err) {
    if (isLatest()) idRead.failed(err);
    return;
  }
  if (!isLatest()) return;
  const list = Array.isArray(ids) ? ids.map(String) : [];
  setActIds(list);
  if (select) select(list);
}

// The user chose a file in the ".ACT file" box.
export async function chooseActFile(actFile) {
  actDropdownValue.set(actFile);
  setActIds([]);
  idRead.chosen();
  if (!actFile) {
    beginIdsRead(); // a read still under way is void now
    return;
  }
  await readActIds(actFile);
}

// Loads record `id` of `actFile` (by its position `idx` when that is not
// -1), reading the recording's metadata first for another file, after a
// change of the working folder or when forced. Resolves when the load has
// ended; a load asked for while another request runs is dropped.
export async function loadActRecord(actFile, id, idx = -1, force = false) {
  const stop = actLoadError(actFile, id, get(actWorkingFolder));
  if (stop) {
    actMessage.set(error(stop));
    return;
  }
  await whenIdle(async () => {
    const workingDir = get(actWorkingFolder);
    let newRecording = false;
    if (needsRecordingLoad({ hatFile: actFile, currentHatFile: get(currentActFile), workingFolderMark: reloadMarked(), force })) {
      const mark = markedAt;
      let meta;
      try {
        meta = JSON.parse(await call('get_act_from_file', { actFile, workingDir }));
      } catch (err) {
        actMessage.set(error(errorText(err)));
        return;
      }
      loadedAt = mark;
      newRecording = true;
      actMetaData.set(meta);
      timeZoneDropdownValue.set(zoneAfterRecordingLoad(meta, guessTimeZone()));
      // The native side holds this recording now, whatever get_act_record gives.
      currentActFile.set(actFile);
      currentActSourceFolder.set(get(actSourceFolder));
      currentActWorkingFolder.set(workingDir);
    }
    let record;
    try {
      record = JSON.parse(await call('get_act_record', { id, idx }));
    } catch {
      actMessage.set(error('Error getting record'));
      // The record shown belongs to the recording the native side dropped:
      // no record is loaded, so none can be saved into the new record file.
      if (newRecording) actRecord.set(emptyActRecord());
      return;
    }
    actRecord.set(record);
    currentActFile.set(actFile);
    onChart('createGraph', get(actRecord));
    actMessage.set(emptyMessage());
  });
}

// Saves the loaded record's peaks, BPM, Hz and comment and the recording's
// time zone into the loaded recording's record file, then its BPM table.
// The flag (set by "Clear points") changes nothing here. Answers "saved",
// "skipped" or "failed".
export function save(_fromClear = false) {
  const report = (text) => actMessage.set(error(text));
  return runSave({
    loaded: get(actRecord).measurements.length > 0,
    report,
    body: async () => {
      const zone = get(timeZoneDropdownValue);
      const facts = actSaveZone(zone, get(actMetaData));
      if (!facts.ok) {
        report(facts.message);
        return FAILED;
      }
      const record = get(actRecord);
      const actFile = get(currentActFile);
      const workingDir = get(currentActWorkingFolder);
      const protobufFile = await path.join(workingDir, actRecordFileName(actFile));
      const saveData = buildActSaveData(record, zone, facts.timeZoneHours);
      let result;
      try {
        result = await call('save_act_record', actSaveArgs({ protobufFile, record, saveData, actFile, workingDir }));
      } catch (err) {
        report(saveFailedMessage(errorText(err)));
        return FAILED;
      }
      actMetaData.update((m) => ({ ...m, ...savedMetaData(result) }));
      try {
        await call('write_to_bpm_file', bpmExportArgs({ actFile, workingDir, datetimeFormat: get(actMetaData).datetimeFormat }));
      } catch (err) {
        report(bpmFailedMessage(errorText(err)));
        return FAILED;
      }
      return SAVED;
    },
  });
}

// "Clear points" on the data: the user's peaks become empty and the save
// runs with the flag set. `unmark(peaks)` lets the chart restyle the points
// of the old peaks first. Dropped while a request is busy, so the page never
// holds cleared peaks that were not saved. Answers the save's outcome.
export async function clearUserPeaks(unmark) {
  if (get(isLoading) || get(actRecord).id === 0) return SKIPPED;
  if (unmark) unmark(get(actRecord).peaks.user);
  actRecord.update((r) => {
    r.peaks.user = [];
    return r;
  });
  return save(true);
}

// The view's set-up when it is created (at start and on each return from
// the ECG tab): the reload flag, the system's zone and, with a record
// loaded, the picker on its file with that file's ids read again, and the
// reload by id, which brings the recording's own zone. Resolves when the
// reload has ended.
export async function createView() {
  markWorkingFolder();
  timeZoneDropdownValue.set(guessTimeZone());
  const record = get(actRecord);
  const actFile = get(currentActFile);
  if (record.id === 0 || !actFile) {
    // Without a loaded record the id starts blank, and so does the list
    // without a chosen file.
    actIdDropdown.update((d) => ({ ...d, value: '' }));
    if (!get(actDropdownValue)) actIdList.set([]);
    return;
  }
  actDropdownValue.set(actFile);
  // Until the file's ids are read again, previous and next find no list,
  // rather than the ids of whatever file was picked last.
  const shown = String(record.id);
  actIdList.set([]);
  actIdDropdown.set({ value: shown, selectedIndex: 0 });
  const ids = readActIds(actFile, (list) => {
    const at = list.indexOf(shown);
    actIdDropdown.set({ value: shown, selectedIndex: at < 0 ? 0 : at });
  });
  await Promise.all([ids, loadActRecord(actFile, record.id, -1, false)]);
}

// The clear key: the chart area's "Clear points"; skipped without an area.
export function clearPoints() {
  return onChart('clearPoints');
}
