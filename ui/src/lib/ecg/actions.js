// What the ECG view does with the native side: its commands, messages and
// steps on top of the recording view's (recording/view.js): the chart
// area's message line, the filter row's frequency warning, the long
// record's tasks, the adoption of the computer's peaks and the user exports
// of a save, the three export buttons of the chart area. The components
// call these; the decisions without a store live in ecg/rules.js,
// ecg/save.js and ecg/exports.js.
import { get, writable } from 'svelte/store';
import { fs, path } from '../../bridge.js';
import { BUSY, whenIdle } from '../util/busy.js';
import { adoptedPeaks, buildSaveData, saveRecordArgs, saveTimeFacts, shouldAdoptComputerPeaks, zevExportArgs } from './save.js';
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
import { frequencyWarning, loadError } from './rules.js';
import { errorText } from '../util/errors.js';
import { afterNextFrame } from '../util/frames.js';
import { FAILED, SAVED } from '../util/save-result.js';
import { LOADED, LOAD_FAILED, LOAD_REFUSED, recordingView } from '../recording/view.js';
import { longAnswerReader, parseLongAnswer, SLICE_CHARS } from '../recording/long-answer.js';
import { customFilterDropdownValue, ecgStores, emptyMessage, errorMessage, infoMessage } from '../stores.js';
import { LONG_RECORD } from '../chart/columns.js';

export { LOADED, LOAD_FAILED, LOAD_REFUSED };

// The chart area's own message line, under its buttons.
export const chartMessage = writable(emptyMessage());
// The filter row's warning about a custom filter of another frequency.
export const filterWarning = writable('');

// With the recording's metadata `metaData`: by default the loaded one's.
export function frequencyCheck(metaData = get(ecgView.metaData)) {
  filterWarning.set(frequencyWarning(get(customFilterDropdownValue), metaData.frequency));
}

// A long record's answer is parsed in frames of its own, its samples a
// slice at a time (the reply's envelope was parsed in the frame before),
// its point styles and x values are made in the next, and its charts are
// built in the one after, so the page draws and answers the user in
// between. A record of LONG_RECORD samples or fewer goes through in the
// answer's task.
const LONG_ANSWER = 8 * LONG_RECORD;
// A long answer's samples come as typed arrays of the same values (a
// fraction of the memory of plain arrays); only a record drawn by pixel
// columns keeps them so, since the chart library takes a shorter record's
// samples as its own data, which it wants in plain arrays.
const SAMPLE_KEYS = ['bandpass', 'ecg'];
// An answer long enough to come in pieces is read as they arrive, so that
// its text is never held whole beside the samples read from it; the
// record read that way reaches parseRecord as a value.
const readRecord = () => longAnswerReader(SAMPLE_KEYS, { typed: true, between: afterNextFrame });
async function parseRecord(answer) {
  let record;
  if (typeof answer !== 'string') record = answer;
  else if (answer.length > LONG_ANSWER) record = await parseLongAnswer(answer, SAMPLE_KEYS, afterNextFrame, SLICE_CHARS, { typed: true });
  else return JSON.parse(answer);
  if (record && typeof record === 'object' && !(record.ecg?.length > LONG_RECORD)) {
    for (const key of SAMPLE_KEYS) if (ArrayBuffer.isView(record[key])) record[key] = Array.from(/** @type {Int16Array | Int32Array | Float64Array} */ (record[key]));
  }
  return record;
}

/** @typedef {import('../chart/ecg-controller.js').EcgCharts} EcgCharts */

// The ECG view: its stores and methods in the shape every recording view has.
export const ecgView = recordingView({
  stores: ecgStores,
  commands: { ids: 'get_ids_from_hat', recording: 'get_ecg_from_file', record: 'get_record', save: 'save_record' },
  loadError,
  recordingArgs: (hatFile, workingDir) => ({ hatFile, workingDir }),
  recordArgs: ({ id, idx, file, workingDir }) => ({ id, idx, hatFile: file, workingDir }),
  parseRecord,
  readRecord,
  recordFailedText: errorText,
  onRecording: frequencyCheck,
  // The record and its charts change in one task: a click between the two
  // would mark the new record through the old chart.
  beforeShow: async (record, metaData, /** @type {() => EcgCharts | null} */ charts) => {
    if (!(record.ecg?.length > LONG_RECORD)) return;
    await afterNextFrame();
    charts()?.prepareGraph(record, metaData.frequency);
    await afterNextFrame();
  },
  onShown: () => chartMessage.set(emptyMessage()),
  graphArgs: ({ record, metaData }) => [record, metaData.frequency],
  onDrop: () => chartMessage.set(emptyMessage()),
  onCreate: frequencyCheck,
  reloadIdx: (record) => record.idx,
  save: {
    loaded: (record) => record.ecg.length > 0,
    facts: (zone, meta, record) => saveTimeFacts(zone, meta, record.timestamp),
    // With `skipCopy` (Clear Points) the computer's peaks are not adopted.
    beforeWrite: (skipCopy, /** @type {() => EcgCharts | null} */ charts) => {
      if (!shouldAdoptComputerPeaks(get(ecgView.record).rPoints, skipCopy)) return;
      ecgView.editRecord((r) => ({ ...r, rPoints: { ...r.rPoints, user: adoptedPeaks(r) } }));
      charts()?.addMarkedPointsToGraph();
      charts()?.updateCharts();
    },
    data: buildSaveData,
    args: ({ protobufFile, record, saveData, file, workingDir }) => saveRecordArgs({ protobufFile, record, saveData, hatFile: file, workingDir }),
    // The ZEV, HRV, CQI and comments exports of the user's values.
    exports: async ({ file, workingDir, facts, report }) => {
      let failedWrites;
      try {
        failedWrites = await ecgView.call('write_to_zev_hrv_cqi', zevExportArgs({ hatFile: file, workingDir, datetimeFormat: facts.datetimeFormat }));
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
  },
});

// The export buttons run under the busy flag, so none writes while a load
// of another recording is under way; one asked for while busy is dropped.
// Their failures go to the chart area's message line.
async function exportTask(task) {
  const outcome = await whenIdle(async () => {
    try {
      await task();
    } catch (err) {
      chartMessage.set(errorMessage(errorText(err)));
    }
  });
  return outcome !== BUSY;
}

// "Export to .edf": the whole loaded recording into <working>/edf/<name>.edf.
export function exportEdf() {
  if (get(ecgView.record).ecg.length === 0) return Promise.resolve(false);
  return exportTask(async () => {
    const { file: hatFile, workingFolder, metaData } = get(ecgView.loaded);
    const folder = await path.join(workingFolder, EDF_FOLDER);
    if (!(await fs.exists(folder))) await fs.mkdir(folder);
    const outputFilePath = await path.join(folder, edfFileName(hatFile));
    try {
      await ecgView.call('export_to_edf', edfExportArgs(metaData, outputFilePath));
    } catch (err) {
      chartMessage.set(errorMessage(errorText(err)));
      return;
    }
    chartMessage.set(infoMessage(edfExportedMessage(outputFilePath)));
  });
}

// "Save to enhanced DAT file (user)" / "(computer)": the recording's DAT
// file in its source folder, with the user's ("user") or the computer's
// ("pc") values, into its working folder.
export function exportEnhancedDat(userOrPc) {
  return exportTask(async () => {
    const { file: hatFile, sourceFolder, workingFolder } = get(ecgView.loaded);
    const datFile = await path.join(sourceFolder, datFileName(hatFile));
    if (!(await fs.exists(datFile))) {
      chartMessage.set(errorMessage(datMissingMessage(hatFile)));
      return;
    }
    chartMessage.update((m) => ({ ...m, text: '' }));
    try {
      await ecgView.call('write_to_enhanced_dat', enhancedDatArgs(userOrPc, datFile, workingFolder));
    } catch (err) {
      chartMessage.set(errorMessage(enhancedDatFailedMessage(errorText(err))));
      return;
    }
    chartMessage.set(infoMessage(enhancedDatCreatedMessage(hatFile, userOrPc)));
  });
}
