// What the ECG view does with the native side: the id list of a chosen HAT
// file, loading a record (and its recording when needed), the save with its
// exports, the three export buttons of the chart area, and the view's set-up
// when it is created. The components call these; the decisions without a
// store live in ecg/view.js, ecg/save.js and ecg/exports.js.
import { get, writable } from 'svelte/store';
import { fs, invoke, path } from '../../bridge.js';
import { BUSY, whenIdle } from '../shell/busy.js';
import { adoptedPeaks, buildSaveData, recordFileName, saveFailedMessage, saveRecordArgs, savedMetaData, saveTimeFacts, shouldAdoptComputerPeaks, zevExportArgs } from './save.js';
import {
  datFileName,
  datMissingMessage,
  EDF_FOLDER,
  edfExportArgs,
  edfExportedMessage,
  edfFileName,
  enhancedDatArgs,
  enhancedDatCreatedMessage,
  enhancedDatFailedMessage,
} from './exports.js';
import { frequencyWarning, loadRecordError, needsRecordingLoad, zoneAfterRecordingLoad } from './view.js';
import { errorText, recordFileChanged } from '../shell/errors.js';
import { idReadReport } from '../shell/id-read.js';
import { latestWins } from '../shell/latest.js';
import { FAILED, runSave, SAVED } from '../shell/save-result.js';
import {
  currentHatFile,
  currentSourceFolder,
  currentWorkingFolder,
  customFilterDropdownValue,
  ecgMetaData,
  ecgRecord,
  emptyEcgRecord,
  emptyMessage,
  hatDropdownValue,
  idDropdown,
  idList,
  message,
  sourceFolder,
  timeZoneDropdownValue,
  workingFolder,
} from '../stores.js';
import { guessTimeZone } from '../timezones.js';
import { LONG_RECORD } from '../chart/columns.js';

// The chart area's own message line, under its buttons.
export const chartMessage = writable(emptyMessage());
// The filter row's warning about a custom filter of another frequency.
export const filterWarning = writable('');

const error = (text) => ({ isErr: true, text });
const info = (text) => ({ isErr: false, text });

// The chart area, once it has a chart; every call on a missing chart (or a
// chart without that method) is skipped.
let chartArea = null;
export function setChartArea(handle) {
  chartArea = handle;
}
function onChart(method, ...args) {
  if (chartArea && typeof chartArea[method] === 'function') return chartArea[method](...args);
  return undefined;
}

// The working-folder mark: the next load reads the recording again. Set
// when the view is created and on every change of the working folder; a
// load clears it only once get_ecg_from_file has succeeded, and only when
// no new change came while it ran.
let markedAt = 1;
let loadedAt = 0;
export function markWorkingFolder() {
  markedAt += 1;
}
export const workingFolderMarked = () => markedAt !== loadedAt;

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

// The ids of a HAT file; the latest request wins, so ids of a file chosen
// earlier can never replace those of the one chosen last.
const beginIdsRead = latestWins();
const idRead = idReadReport(message);

export function setIds(ids) {
  idList.set(ids);
  idDropdown.set({ value: ids.length ? ids[0] : '', selectedIndex: 0 });
}

// Reads the ids of `hatFile`; a failure leaves the list empty and shows
// its reason. `select` picks the entry afterwards (default: the first id).
async function readIds(hatFile, select) {
  const isLatest = beginIdsRead();
  let ids;
  try {
    ids = await call('get_ids_from_hat', { filePath: hatFile });
  } catch (err) {
    if (isLatest()) idRead.failed(err);
    return;
  }
  if (!isLatest()) return;
  const list = Array.isArray(ids) ? ids.map(String) : [];
  setIds(list);
  if (select) select(list);
}

// The user chose a file in the ".HAT file" picker.
export async function chooseHatFile(hatFile) {
  hatDropdownValue.set(hatFile);
  setIds([]);
  idRead.chosen();
  if (!hatFile) {
    beginIdsRead(); // a read still under way is void now
    return;
  }
  await readIds(hatFile);
}

function frequencyCheck() {
  filterWarning.set(frequencyWarning(get(customFilterDropdownValue), get(ecgMetaData).frequency));
}
export { frequencyCheck };

// A long record's answer is parsed in a task of its own (the reply's
// envelope was parsed in the task before) and its charts are built in the
// next one, so the page answers the user in between. A record of
// LONG_RECORD samples or fewer goes through in the answer's task.
const LONG_ANSWER = 8 * LONG_RECORD;
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

async function parseRecord(text) {
  if (typeof text === 'string' && text.length > LONG_ANSWER) await nextTask();
  return JSON.parse(text);
}

// What a load ended in (a load asked for while busy answers BUSY).
export const LOADED = 'loaded';
export const LOAD_FAILED = 'load-failed';
export const LOAD_REFUSED = 'load-refused';

// Loads record `id` of `hatFile` (by its position `idx` when that is not
// -1), reading the recording first for another file, after a change of the
// working folder or when forced. `folders` names the working and source
// folder to load from (the processing reloads take the loaded recording's);
// by default they are the chosen ones. Resolves, once the load has ended,
// to LOADED, LOAD_FAILED, LOAD_REFUSED or BUSY (dropped: another request
// runs).
export async function loadRecord(hatFile, id, idx = -1, force = false, folders = {}) {
  const workingDir = folders.workingDir ?? get(workingFolder);
  const sourceDir = folders.sourceDir ?? get(sourceFolder);
  const stop = loadRecordError(hatFile, id, workingDir);
  if (stop) {
    message.set(error(stop));
    return LOAD_REFUSED;
  }
  return whenIdle(async () => {
    let newRecording = false;
    if (needsRecordingLoad({ hatFile, currentHatFile: get(currentHatFile), workingFolderMark: workingFolderMarked(), force })) {
      const mark = markedAt;
      let meta;
      try {
        meta = JSON.parse(await call('get_ecg_from_file', { hatFile, workingDir }));
      } catch (err) {
        message.set(error(errorText(err)));
        return LOAD_FAILED;
      }
      // Only a load from the chosen working folder answers its mark.
      if (workingDir === get(workingFolder)) loadedAt = mark;
      newRecording = true;
      ecgMetaData.set(meta);
      timeZoneDropdownValue.set(zoneAfterRecordingLoad(meta, guessTimeZone()));
      frequencyCheck();
      // The native side holds this recording now, whatever get_record gives.
      currentHatFile.set(hatFile);
      currentSourceFolder.set(sourceDir);
      currentWorkingFolder.set(workingDir);
    }
    let record;
    try {
      record = await parseRecord(await call('get_record', { id, idx, hatFile, workingDir }));
    } catch (err) {
      message.set(error(errorText(err)));
      // The record shown belongs to the recording the native side dropped:
      // no record is loaded, so none can be saved into the new record file.
      if (newRecording) dropRecord();
      return LOAD_FAILED;
    }
    // The record and its charts change in one task: a click between the
    // two would mark the new record through the old chart.
    if (record.ecg?.length > LONG_RECORD) await nextTask();
    ecgRecord.set(record);
    currentHatFile.set(hatFile);
    chartMessage.set(emptyMessage());
    onChart('createGraph', get(ecgRecord), get(ecgMetaData).frequency);
    message.set(emptyMessage());
    return LOADED;
  });
}

// No record is loaded any more (its recording is no longer the one held).
export function dropRecord() {
  ecgRecord.set(emptyEcgRecord());
  chartMessage.set(emptyMessage());
}

// Saves the loaded record's user values and the recording's time zone, then
// the ZEV, HRV, CQI and comments exports. With `skipCopy` (Clear Points) the
// computer's peaks are not adopted. Answers "saved", "skipped" or "failed".
export function save(skipCopy = false) {
  const report = (text) => message.set(error(text));
  return runSave({
    loaded: get(ecgRecord).ecg.length > 0,
    report,
    body: async () => {
      const meta = get(ecgMetaData);
      const zone = get(timeZoneDropdownValue);
      const facts = saveTimeFacts(zone, meta, get(ecgRecord).timestamp);
      if (!facts.ok) {
        report(facts.message);
        return FAILED;
      }
      if (shouldAdoptComputerPeaks(get(ecgRecord).rPoints, skipCopy)) {
        ecgRecord.update((r) => {
          r.rPoints.user = adoptedPeaks(r);
          return r;
        });
        onChart('addMarkedPointsToGraph');
        onChart('updateCharts');
      }
      const record = get(ecgRecord);
      const hatFile = get(currentHatFile);
      const workingDir = get(currentWorkingFolder);
      const protobufFile = await path.join(workingDir, recordFileName(hatFile));
      const saveData = buildSaveData(record, zone, facts.timeZoneHours);
      let result;
      try {
        result = await call('save_record', saveRecordArgs({ protobufFile, record, saveData, hatFile, workingDir }));
      } catch (err) {
        report(saveFailedMessage(errorText(err)));
        return FAILED;
      }
      ecgMetaData.update((m) => ({ ...m, ...savedMetaData(result) }));
      let failedWrites;
      try {
        failedWrites = await call('write_to_zev_hrv_cqi', zevExportArgs({ hatFile, workingDir, datetimeFormat: facts.datetimeFormat }));
      } catch (err) {
        report(errorText(err));
        return FAILED;
      }
      const text = String(failedWrites ?? '').replace(/\n+$/, '');
      if (text) {
        report(text);
        return FAILED;
      }
      return SAVED;
    },
  });
}

// The export buttons run under the busy flag, so none writes while a load
// of another recording is under way; one asked for while busy is dropped.
// Their failures go to the chart area's message line.
async function exportTask(task) {
  const outcome = await whenIdle(async () => {
    try {
      await task();
    } catch (err) {
      chartMessage.set(error(errorText(err)));
    }
  });
  return outcome !== BUSY;
}

// "Export to .edf": the whole loaded recording into <working>/edf/<name>.edf.
export function exportEdf() {
  if (get(ecgRecord).ecg.length === 0) return Promise.resolve(false);
  return exportTask(async () => {
    const hatFile = get(currentHatFile);
    const folder = await path.join(get(currentWorkingFolder), EDF_FOLDER);
    if (!(await fs.exists(folder))) await fs.mkdir(folder);
    const outputFilePath = await path.join(folder, edfFileName(hatFile));
    try {
      await call('export_to_edf', edfExportArgs(get(ecgMetaData), outputFilePath));
    } catch (err) {
      chartMessage.set(error(errorText(err)));
      return;
    }
    chartMessage.set(info(edfExportedMessage(outputFilePath)));
  });
}

// "Save to enhanced DAT file (user)" / "(computer)": the recording's DAT
// file in its source folder, with the user's ("user") or the computer's
// ("pc") values, into its working folder.
export function exportEnhancedDat(userOrPc) {
  return exportTask(async () => {
    const hatFile = get(currentHatFile);
    const datFile = await path.join(get(currentSourceFolder), datFileName(hatFile));
    if (!(await fs.exists(datFile))) {
      chartMessage.set(error(datMissingMessage(hatFile)));
      return;
    }
    chartMessage.update((m) => ({ ...m, text: '' }));
    try {
      await call('write_to_enhanced_dat', enhancedDatArgs(userOrPc, datFile, get(currentWorkingFolder)));
    } catch (err) {
      chartMessage.set(error(enhancedDatFailedMessage(errorText(err))));
      return;
    }
    chartMessage.set(info(enhancedDatCreatedMessage(hatFile, userOrPc)));
  });
}

// The view's set-up when it is created (at start and on each return from
// the ACT tab): the mark, the system's zone and, with a record loaded, the
// picker on its file with that file's ids read again, and the reload.
// Resolves when the reload has ended.
export async function createView() {
  markWorkingFolder();
  timeZoneDropdownValue.set(guessTimeZone());
  frequencyCheck();
  const record = get(ecgRecord);
  const hatFile = get(currentHatFile);
  if (record.id === 0 || !hatFile) {
    // Without a loaded record the id picker starts blank.
    idDropdown.update((d) => ({ ...d, value: '' }));
    return;
  }
  hatDropdownValue.set(hatFile);
  // Until the file's ids are read again, previous and next find no list,
  // rather than the ids of whatever file was picked last.
  const shown = String(record.id);
  idList.set([]);
  idDropdown.set({ value: shown, selectedIndex: 0 });
  const ids = readIds(hatFile, (list) => {
    const at = list.indexOf(shown);
    idDropdown.set({ value: shown, selectedIndex: at < 0 ? 0 : at });
  });
  await Promise.all([ids, loadRecord(hatFile, record.id, record.idx, false)]);
}

// The clear key: the chart's "Clear Points"; skipped while there is no chart.
export function clearPoints() {
  return onChart('clearPoints');
}
