// The ECG and the ACT view side by side for the tables that hold for both:
// each entry opens the view (its object of stores and methods), names its
// commands and texts,
// and a fake native side with two recordings in /s1: A (ids 1 to 3) and B
// (ids 7 and 8). nativeSide(fake) answers the commands and returns what it
// holds ({ meta, records, ids }), for a test to change.
import { ecgMeta, ecgRecordOf } from './ecg-fixture.js';

const ACT_META = {
  dateMonth: 'dd_mm',
  dateSeparator: '.',
  datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f',
  logger: 'NaN',
  numOfRecords: 3,
  timeSeparator: ':',
  timeZoneHours: 0,
  timeZoneLabel: '',
  timestamp: '01.07.2024 10:00:00,000',
  userAnnotated: 0,
};
// An activity record of 300 measurements without peaks.
export const actRecordOf = (id, over = {}) => ({
  act: 17,
  bandpass: [],
  bpm: { pc: 0, user: 0 },
  comment: '',
  filterId: 0,
  filterPeriod: 0,
  frequency: 25,
  hz: { pc: 0, user: 0 },
  id,
  idx: id - 1,
  measurements: Array.from({ length: 300 }, (_, i) => ({ timestamp: '01.07.2024 10:00:00,000', x: i, y: -i, z: 1000 })),
  peaks: { pc: [], user: [] },
  timestamp: '01.07.2024 10:00:00,000',
  variance: 1.5,
  ...over,
});
const saveAnswer = (peaks, saveData) => JSON.stringify({ TimeZoneHours: saveData.timeZoneHours, TimeZoneLabel: saveData.timeZoneLabel, userAnnotated: peaks.length ? 1 : 0 });

export const VIEWS = [
  {
    name: 'ECG',
    open: async () => (await import('../../src/lib/ecg/actions.js')).ecgView,
    file: '/s1/A.HAT',
    extension: 'HAT',
    idsCommand: 'get_ids_from_hat',
    recordingCommand: 'get_ecg_from_file',
    recordCommand: 'get_record',
    saveCommand: 'save_record',
    otherFile: '/s1/B.HAT',
    meta: ecgMeta(),
    noFileText: 'No .HAT file selected',
    // The message of a failed record read: the native side's text.
    recordFailedText: (text) => text,
    recordingArgs: (file, workingDir) => ({ hatFile: file, workingDir }),
    recordArgs: (id, idx, file, workingDir) => ({ id, idx, hatFile: file, workingDir }),
    // The set-up reloads by the record's index.
    reloadIdx: (record) => record.idx,
    // The empty record as the store publishes it (the user's values applied).
    dropped: (stores) => ({ ...stores.emptyEcgRecord(), bpm: { logger: 0, user: -1, pc: 0 } }),
    nativeSide(fake) {
      const record = ecgRecordOf(1500);
      const native = {
        meta: ecgMeta(),
        records: { 1: record(1), 2: record(2), 3: record(3), 7: record(7), 8: record(8) },
        ids: { '/s1/A.HAT': ['1', '2', '3'], '/s1/B.HAT': ['7', '8'] },
      };
      fake.answer('get_ids_from_hat', ({ filePath }) => {
        if (!native.ids[filePath]) throw 'Failed to open file: No such file or directory';
        return native.ids[filePath];
      });
      fake.answer('get_ecg_from_file', () => JSON.stringify(native.meta));
      fake.answer('get_record', ({ id }) => {
        if (!native.records[id]) throw 'Could not locate record';
        return JSON.stringify(native.records[id]);
      });
      fake.answer('save_record', ({ saveData }) => saveAnswer(saveData.peaks, saveData));
      fake.answer('write_to_zev_hrv_cqi', () => '');
      return native;
    },
  },
  {
    name: 'ACT',
    open: async () => (await import('../../src/lib/act/actions.js')).actView,
    file: '/s1/A.ACT',
    extension: 'ACT',
    idsCommand: 'get_ids_from_act',
    recordingCommand: 'get_act_from_file',
    recordCommand: 'get_act_record',
    saveCommand: 'save_act_record',
    otherFile: '/s1/B.ACT',
    meta: ACT_META,
    noFileText: 'No .ACT file selected',
    // The message of a failed record read: always this one.
    recordFailedText: () => 'Error getting record',
    recordingArgs: (file, workingDir) => ({ actFile: file, workingDir }),
    recordArgs: (id, idx) => ({ id, idx }),
    // The set-up reloads by id, which brings the recording's own zone.
    reloadIdx: () => -1,
    dropped: (stores) => stores.emptyActRecord(),
    nativeSide(fake) {
      const native = {
        meta: { ...ACT_META },
        records: { 1: actRecordOf(1), 2: actRecordOf(2), 3: actRecordOf(3), 7: actRecordOf(7), 8: actRecordOf(8) },
        ids: { '/s1/A.ACT': ['1', '2', '3'], '/s1/B.ACT': ['7', '8'] },
      };
      fake.answer('get_ids_from_act', ({ filePath }) => {
        if (!native.ids[filePath]) throw 'Failed to open file: No such file or directory';
        return native.ids[filePath];
      });
      fake.answer('get_act_from_file', () => JSON.stringify(native.meta));
      fake.answer('get_act_record', ({ id, idx }) => {
        if (!native.records[id]) throw 'Could not locate record';
        return JSON.stringify({ ...native.records[id], idx });
      });
      fake.answer('save_act_record', ({ saveData }) => saveAnswer(saveData.peaks, saveData));
      fake.answer('write_to_bpm_file', () => 'success');
      return native;
    },
  },
];
