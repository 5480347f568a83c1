// What the ACT view does with the native side: its commands, messages and
// steps on top of the recording view's (recording/view.js): the record read
// by id and the BPM table after a save. The components call these; the
// decisions without a store live in act/rules.js and values/act.js.
import { get } from 'svelte/store';
import { actSaveArgs, actSaveZone, bpmExportArgs, bpmFailedMessage, buildActSaveData, loadError } from './rules.js';
import { errorText } from '../util/errors.js';
import { FAILED, SAVED } from '../util/save-result.js';
import { LOADED, LOAD_FAILED, LOAD_REFUSED, recordingView } from '../recording/view.js';
import { actStores } from '../stores.js';

export { LOADED, LOAD_FAILED, LOAD_REFUSED };

/** @typedef {import('../chart/act-controller.js').ActCharts} ActCharts */

// The ACT view's kind (its charts are the ACT area's controller).
/** @type {import('../recording/view.js').RecordingKind<ActCharts>} */
const actKind = {
  stores: actStores,
  commands: { ids: 'get_ids_from_act', recording: 'get_act_from_file', record: 'get_act_record', save: 'save_act_record' },
  loadError,
  recordingArgs: (actFile, workingDir) => ({ actFile, workingDir }),
  // The native side holds the loaded recording: the id and index suffice.
  recordArgs: ({ id, idx }) => ({ id, idx }),
  parseRecord: (text) => JSON.parse(text),
  recordFailedText: () => 'Error getting record',
  graphArgs: ({ record }) => [record],
  // The set-up reloads by id, which brings the recording's own zone.
  reloadIdx: () => -1,
  save: {
    loaded: (record) => record.measurements.length > 0,
    facts: (zone, meta) => actSaveZone(zone, meta),
    // `skipCopy` (set by "Clear points") changes nothing here.
    data: buildActSaveData,
    args: ({ protobufFile, record, saveData, file, workingDir }) => actSaveArgs({ protobufFile, record, saveData, actFile: file, workingDir }),
    // The BPM table of the saved values.
    exports: async ({ file, workingDir, report }) => {
      try {
        await actView.call('write_to_bpm_file', bpmExportArgs({ actFile: file, workingDir, datetimeFormat: get(actView.metaData).datetimeFormat }));
      } catch (err) {
        report(bpmFailedMessage(errorText(err)));
        return FAILED;
      }
      return SAVED;
    },
  },
};

// The ACT view: its stores and methods in the shape every recording view has.
export const actView = recordingView(actKind);
